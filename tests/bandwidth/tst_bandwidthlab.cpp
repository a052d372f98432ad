#include <QtTest>
class TestBandwidthLab : public QObject
{
    Q_OBJECT
};
QTEST_GUILESS_MAIN(TestBandwidthLab)
#include "tst_bandwidthlab.moc"
