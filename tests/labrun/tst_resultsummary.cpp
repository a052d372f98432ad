/*
 * Checks the text line made from a result document and the files in which documents are kept. The
 * line test is driven by a table: each row gives a result name, a JSON document and the exact line
 * expected, spaces included. The folder test writes three documents in a row and then looks at the
 * names, the order and the content on disk.
 */
#include "cloud/resultfolder.h"
#include "cloud/resultsummary.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

// What the local lab run shows and keeps of each posted result: one line with
// the figures a person looks for, and a numbered JSON file per document.
class TestResultSummary : public QObject
{
    Q_OBJECT

private slots:
    void line_data();
    void line();
    void folderKeepsEveryDocumentInOrder();
};

namespace {

// Builds one hop of a traceroute document. Depth and round-trip time are fixed at 1 because no
// expected line shows them; the rows vary only the address and whether the hop is the target.
QJsonObject node(const QString &address, bool attained)
{
    return {{"node_address", address}, {"attained", attained}, {"depth", 1}, {"rtt", 1}};
}

} // namespace

// Qt Test runs line() once for each row added here, and the column names and types must match what
// line() fetches. In the expected lines the result name fills 18 characters, so "tcp" is followed
// by 15 spaces. The destination is padded to 15 characters with two spaces after it, and a longer
// one, such as the 16 characters of lab.qova.example, is not cut.
void TestResultSummary::line_data()
{
    QTest::addColumn<QString>("resultName");
    QTest::addColumn<QJsonObject>("document");
    QTest::addColumn<QString>("expected");

    // A destination name follows in brackets after the padded address. The last node is attained,
    // so the hop count stands without a remark.
    QTest::newRow("traceroute that reached its target through two routers")
        << "traceroute"
        << QJsonObject{{"destination", "198.18.2.2"},
                       {"destination_name", "lab server"},
                       {"nodes_count", 3},
                       {"nodes", QJsonArray{node("198.18.1.1", false), node("198.18.3.2", false),
                                            node("198.18.2.2", true)}}}
        << "traceroute        198.18.2.2      (lab server)  hops 3, path 198.18.1.1 > 198.18.3.2 "
           "> 198.18.2.2";
    // The only node is not attained, which adds "(not reached)" after the count. The silent hop
    // keeps its "*" in the path.
    QTest::newRow("reverse traceroute whose last hop did not answer")
        << "reversetraceroute"
        << QJsonObject{{"destination", "198.18.2.2"},
                       {"target", "198.18.3.1"},
                       {"nodes_count", 1},
                       {"nodes", QJsonArray{node("*", false)}}}
        << "reversetraceroute 198.18.2.2       target 198.18.3.1, hops 1 (not reached), path *";
    // The ratio 0.02 becomes 2.0%, matching 5 of 250 packets lost, and the average 0.126 is
    // rounded to 0.13.
    QTest::newRow("UDP ping: loss as a percentage, RTT and its spread in ms")
        << "udpping" << QJsonObject{{"destination", "127.0.0.1"}, {"transmitted_count", 250},
                                    {"received_count", 245},      {"loss_ratio", 0.02},
                                    {"rtt_avg", 0.126},           {"rtt_stddev", 0.5}}
        << "udpping           127.0.0.1        received 245/250, loss 2.0%, rtt avg 0.13 ms, "
           "rtt sd 0.50 ms";
    // A loss of 0 is a measured value and shows as 0.0%, while the downstream jitter is absent
    // from the document and so from the line.
    QTest::newRow("UDP stream both ways") << "udpstream"
                                          << QJsonObject{{"destination", "127.0.0.1"},
                                                         {"channel_count", 2},
                                                         {"upstream_packet_loss_ratio", 0},
                                                         {"downstream_packet_loss_ratio", 0.5},
                                                         {"upstream_jitter", 1.25}}
                                          << "udpstream         127.0.0.1        channels 2, loss "
                                             "up 0.0%, loss down 50.0%, jitter up "
                                             "1.25 ms";
    // One decimal is kept, so 812.34 reads 812.3. The zero downstream figure is still printed, and
    // the phase duration is not part of the line.
    QTest::newRow("bandwidth in Mbit/s")
        << "bandwidth"
        << QJsonObject{{"destination", "127.0.0.1"},
                       {"phase_duration", 3},
                       {"up_upstream_bandwidth_avg", 812.34},
                       {"down_downstream_bandwidth_avg", 0}}
        << "bandwidth         127.0.0.1        up 812.3 Mbit/s, down 0.0 Mbit/s";
    QTest::newRow("NAT binding timeout in seconds")
        << "natbindingtimeout"
        << QJsonObject{{"destination", "198.18.2.2"}, {"nat_binding_timeout", 8}}
        << "natbindingtimeout 198.18.2.2       binding kept s 8";
    // The confirmed count comes first, then the number tested: 97 of 100.
    QTest::newRow("NAT binding stress")
        << "natbindingstress"
        << QJsonObject{{"destination", "198.18.2.2"},
                       {"nat_bindings_tested", 100},
                       {"nat_bindings_confirmed", 97}}
        << "natbindingstress  198.18.2.2       bindings confirmed 97/100";
    // The two flags differ, so one row covers both wordings: true gives "altered" and false gives
    // "intact".
    QTest::newRow("SIP ALG verdict: an altered INVITE")
        << "sipalg"
        << QJsonObject{{"destination", "198.18.2.2"},
                       {"invite_altered", true},
                       {"ok_altered", false}}
        << "sipalg            198.18.2.2       INVITE altered, 200 OK intact";
    QTest::newRow("DNS names the A name and lists the records of both lookups")
        << "dns"
        << QJsonObject{{"a_lookup_name", "lab.qova.example"},
                       {"a_lookup_status", "SUCCESS"},
                       {"srv_lookup_status", "SUCCESS"},
                       {"a_lookups",
                        QJsonArray{
                            QJsonObject{{"records", QJsonArray{QJsonObject{{"ip", "1.2.3.4"}}}}},
                            QJsonObject{{"records", QJsonArray{QJsonObject{{"ip", "1.2.3.4"}}}}}}},
                       {"srv_records", QJsonArray{QJsonObject{{"srv", "0 0 5060 sip"}}}}}
        << "dns               lab.qova.example  A SUCCESS, SRV SUCCESS, records 1.2.3.4; 0 0 5060 "
           "sip";
    QTest::newRow("TCP connect") << "tcp"
                                 << QJsonObject{{"destination", "127.0.0.1"},
                                                {"port", 18443},
                                                {"status", "SUCCESS"}}
                                 << "tcp               127.0.0.1        port 18443, status SUCCESS";
    // The local address stands in the destination column, since this document has no destination.
    QTest::newRow("network information names the local address and the gateway")
        << "netinfo"
        << QJsonObject{{"local_ip", "198.18.1.2"},
                       {"local_mac", "aa:bb:cc:dd:ee:ff"},
                       {"gateway_ip", "198.18.1.1"}}
        << "netinfo           198.18.1.2       gateway 198.18.1.1, mac aa:bb:cc:dd:ee:ff";
    QTest::newRow("figures a document lacks are left out, an error is shown")
        << "icmpping" << QJsonObject{{"destination", "10.0.0.1"}, {"error", "timeout"}}
        << "icmpping          10.0.0.1         error timeout";
    // The unknown field is dropped, and the line ends right after the address without padding.
    QTest::newRow("a result name it does not know: name and destination only")
        << "future" << QJsonObject{{"destination", "127.0.0.1"}, {"whatever", 1}}
        << "future            127.0.0.1";
}

void TestResultSummary::line()
{
    QFETCH(QString, resultName);
    QFETCH(QJsonObject, document);
    QFETCH(QString, expected);
    QCOMPARE(ResultSummary::line(resultName, document), expected);
}

void TestResultSummary::folderKeepsEveryDocumentInOrder()
{
    QTemporaryDir directory;
    // Neither "results" nor "run" exists yet, so open() has to create both levels.
    ResultFolder folder(directory.filePath("results/run"));
    QVERIFY(folder.open());
    const QJsonObject first{{"destination", "127.0.0.1"}, {"status", "SUCCESS"}};
    const QJsonObject second{{"nat_binding_timeout", 8}};
    // The number counts documents across all result names: the second file is 0002 although it is
    // the first of its kind, and the replaced name below still takes 0003.
    QCOMPARE(QFileInfo(folder.write("tcp", first)).fileName(), QStringLiteral("0001-tcp.json"));
    QCOMPARE(QFileInfo(folder.write("natbindingtimeout", second)).fileName(),
             QStringLiteral("0002-natbindingtimeout.json"));
    // A name that could leave the folder is not used as a file name.
    QCOMPARE(QFileInfo(folder.write("../x", first)).fileName(), QStringLiteral("0003-result.json"));

    // The listing is sorted by name, which equals the order of writing because the numbers are
    // padded with zeros. Without padding, 10 would sort before 2.
    const QStringList files = QDir(directory.filePath("results/run")).entryList(QDir::Files);
    QCOMPARE(files,
             (QStringList{"0001-tcp.json", "0002-natbindingtimeout.json", "0003-result.json"}));
    QFile kept(directory.filePath("results/run/0002-natbindingtimeout.json"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // Compares parsed objects rather than bytes, so the layout of the file may change without
    // failing the test.
    QCOMPARE(QJsonDocument::fromJson(kept.readAll()).object(), second);

    // Folders cannot be created under /proc, even by root, so open() must report failure whichever
    // user runs the test.
    ResultFolder unwritable(QStringLiteral("/proc/qova-no-such-folder"));
    QVERIFY(!unwritable.open());
}

QTEST_MAIN(TestResultSummary)
#include "tst_resultsummary.moc"
