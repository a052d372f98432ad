#pragma once

#include <QString>

namespace Cloud {

class ResultStore;

// A probe's history charts, drawn on the server as SVG by the chart code of
// the probe's own report: UDP ping loss and round trip, stream jitter and
// loss per direction, and bandwidth, with gaps where the probe was silent.
class ProbeCharts
{
public:
    static constexpr int count = 5;
    static constexpr int longestDays = 30;
    enum class Language { English, German };

    explicit ProbeCharts(ResultStore &results) : results(results) {}

    // Chart number index (0 to count - 1) over the days before now, its
    // title and legend in the language of the page that shows it.
    QString svg(const QString &probeCode, int index, int days, qint64 nowMs,
                Language language = Language::English);

private:
    ResultStore &results;
};

} // namespace Cloud
