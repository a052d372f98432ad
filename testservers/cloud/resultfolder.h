#pragma once

#include <QJsonObject>
#include <QString>

// Keeps every posted result as a file of its own in one folder, numbered in
// the order they arrived: "0001-udpping.json", "0002-tcp.json", ...
class ResultFolder
{
public:
    explicit ResultFolder(const QString &path);

    // Creates the folder; false when it cannot be made.
    bool open();
    // The file written, or an empty string when writing failed.
    QString write(const QString &resultName, const QJsonObject &document);

private:
    QString path;
    int written = 0;
};
