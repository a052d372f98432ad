/*
 * Feeds byte arrays straight into the HTTP parser and the response encoder, with no socket
 * involved. The buffer is the shared state: takeRequest removes a complete request from its front
 * and leaves the buffer as it was when the request is incomplete or bad. Callers can therefore
 * append further bytes and try again, or call it repeatedly to get the requests that follow.
 */
#include "cloud/httpmessage.h"

#include <QtTest>

// The test cloud's HTTP reader: whole requests, requests that arrive in
// pieces, and input it must refuse rather than trust.
class TestHttpMessage : public QObject
{
    Q_OBJECT

private slots:
    void takeRequest_data();
    void takeRequest();
    void twoRequestsInOneBuffer();
    void responseEncoding();
};

// The parse results are stored as int, so the enum needs no metatype declaration to serve as a
// column.
void TestHttpMessage::takeRequest_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("result");
    QTest::addColumn<QByteArray>("body");

    const QByteArray post = "POST /zezavive/tcp/ HTTP/1.1\r\nHost: x\r\nContent-Type: "
                            "application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}";
    QTest::newRow("complete post")
        << post << int(HttpMessage::ParseResult::Complete) << QByteArray("{\"a\":1}");
    // Five of the seven announced body bytes are present, so the parser has to wait and not hand
    // over a short body.
    QTest::newRow("body still arriving")
        << post.left(post.size() - 2) << int(HttpMessage::ParseResult::Incomplete) << QByteArray();
    // The first 20 bytes end right after the path, inside the request line.
    QTest::newRow("header still arriving")
        << post.left(20) << int(HttpMessage::ParseResult::Incomplete) << QByteArray();
    QTest::newRow("get without body")
        << QByteArray("GET /zezavive/v2/health HTTP/1.1\r\nHost: x\r\n\r\n")
        << int(HttpMessage::ParseResult::Complete) << QByteArray();
    QTest::newRow("negative length") << QByteArray("PUT / HTTP/1.1\r\nContent-Length: -1\r\n\r\n")
                                     << int(HttpMessage::ParseResult::Bad) << QByteArray();
    // Refused from the header alone; answering Incomplete would keep the caller collecting a body
    // of that size.
    QTest::newRow("length beyond the limit")
        << QByteArray("PUT / HTTP/1.1\r\nContent-Length: 999999999\r\n\r\n")
        << int(HttpMessage::ParseResult::Bad) << QByteArray();
    // Were the header ignored, the request would seem to have no body, and the chunks would be
    // read as the next request.
    QTest::newRow("chunked upload is refused")
        << QByteArray("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n")
        << int(HttpMessage::ParseResult::Bad) << QByteArray();
    QTest::newRow("not a request line")
        << QByteArray("hello\r\n\r\n") << int(HttpMessage::ParseResult::Bad) << QByteArray();
    // One byte past the limit and still no line end: here the answer changes from Incomplete to
    // Bad, which bounds how far a buffer can grow.
    QTest::newRow("endless header") << QByteArray(HttpMessage::maxHeaderBytes + 1, 'x')
                                    << int(HttpMessage::ParseResult::Bad) << QByteArray();
}

void TestHttpMessage::takeRequest()
{
    QFETCH(QByteArray, input);
    QFETCH(int, result);
    QFETCH(QByteArray, body);

    QByteArray buffer = input;
    HttpRequest request;
    QCOMPARE(int(HttpMessage::takeRequest(buffer, &request)), result);
    if (result == int(HttpMessage::ParseResult::Complete)) {
        QCOMPARE(request.body, body);
        QVERIFY(buffer.isEmpty());
        // The lookup is in lower case although the input says "Host". A new row that parses
        // completely needs a Host field too.
        QVERIFY(request.headers.contains("host"));
    } else {
        QCOMPARE(buffer, input); // nothing consumed
    }
}

void TestHttpMessage::twoRequestsInOneBuffer()
{
    // Only the Content-Length of 2 marks where "{}" ends and GET begins. The second request has no
    // header fields at all, just the empty line.
    QByteArray buffer = "PUT /a HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"
                        "GET /b HTTP/1.1\r\n\r\n";
    HttpRequest first;
    HttpRequest second;
    QCOMPARE(HttpMessage::takeRequest(buffer, &first), HttpMessage::ParseResult::Complete);
    QCOMPARE(HttpMessage::takeRequest(buffer, &second), HttpMessage::ParseResult::Complete);
    QCOMPARE(first.method, QByteArray("PUT"));
    QCOMPARE(first.body, QByteArray("{}"));
    QCOMPARE(second.path, QByteArray("/b"));
    QVERIFY(buffer.isEmpty());
}

void TestHttpMessage::responseEncoding()
{
    // No content type is set, so the expected JSON type is the default, and the length of 2 is
    // derived from the body.
    HttpResponse response;
    response.status = 404;
    response.body = "{}";
    QCOMPARE(HttpMessage::encodeResponse(response),
             QByteArray("HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\n"
                        "Content-Length: 2\r\n\r\n{}"));
}

QTEST_GUILESS_MAIN(TestHttpMessage)
#include "tst_httpmessage.moc"
