// Request frames, the word encoding, the reply cut and the reply check: pure functions.
#include "plc/answer_frames.h"
#include "plc/frames.h"
#include "plc/line_watch.h"
#include "plc/reply_check.h"
#include "plc/request_kind.h"

#include <QLoggingCategory>
#include <QMap>
#include <QRandomGenerator>
#include <QTest>

#include <iterator>
#include <map>
#include <memory>

// Checks the PLC link's frame functions against literal frames, then the stateful LineWatch that
// sums up a run of exchanges. Tables of rows feed most tests: Qt Test calls each _data slot first,
// then the slot of the same name once for each row. The good replies and the two-frame counter
// answer are shared constants, used as they are or damaged on purpose to get wrong check codes,
// cut answers and garbage. Two tests use random bytes from fixed seeds, so a failure comes back on
// the next run. In the LineWatch tests a reply first goes through line_answer with its request,
// and its result is handed to the watch, whose state builds up over the steps of a row.
Q_DECLARE_METATYPE(ReplyKind)

namespace {
// Good replies with real check codes (worked out by hand, not by the code under test).
struct Good
{
    // The two letters after "%01#" (RC, RD, WC or WD) are what a positive reply has to repeat
    // after "%01$"; randomBytesNeverPassMalformed cuts them out with mid(4, 2).
    QByteArray request;
    // One whole frame: six characters of header, the data, two characters of check code and a CR.
    // A write is answered without data, so its reply is just nine bytes long.
    QByteArray reply;
};
// Each check code is the XOR of all bytes before it, as two upper-case hexadecimal digits. "%01$"
// cancels to 00, R and C give 11, and "0A00" gives 71, so the first reply ends in 60. Every entry
// has to stay a one-frame answer with a real code, since the mutation test relies on the code to
// notice a changed byte.
const Good kGood[] = {
    {"%01#RCCR00100010**\r", "%01$RC0A0060\r"},
    {"%01#RCCR00100010**\r", "%01$RC00281B\r"},
    {"%01#RCSR0101**\r", "%01$RC120\r"},
    {"%01#RDD0050000500**\r", "%01$RD341212\r"},
    {"%01#RDD0050000501**\r", "%01$RD0A00FFFF67\r"},
    {"%01#WCSR0201**\r", "%01$WC14\r"},
    {"%01#WDD00500005010100FFFF**\r", "%01$WD13\r"},
};

// The read of DD12067 to DD12101 (35 registers) and its answer in two frames, DD12067 7,
// DD12070 3, DD12071 1, DD12100 2: 108 data characters in the first frame of 118, 32 in the
// second (check codes worked out by hand).
const QByteArray kCounters("%01#RDD1206712101**\r");
// 108 characters are 27 registers, DD12067 to DD12093. Each register has four characters with the
// low byte first, so 7 is written "0700".
const QByteArray kFirstData = "07000000000003000100" + QByteArray(88, '0');
// The remaining 8 registers, DD12094 to DD12101: six zeros as 24 characters, then DD12100 as
// "0200" and DD12101 as "0000".
const QByteArray kSecondData = QByteArray(24, '0') + "02000000";
// The "&" before the CR says that another frame follows. It stands behind the check code and is
// not part of it: header 16 XOR data 05 gives 13. Length: 6 + 108 + 2 + 1 + 1 = 118.
const QByteArray kFirst = "%01$RD" + kFirstData + "13&\r";
// A following frame has only "%01" before its data, with no "$" and no command letters. It is 38
// bytes long, so left(37) in the tables below takes off just the CR.
const QByteArray kSecond = "%01" + kSecondData + "26\r";
}

// The slots share no members, so they can run alone or in any order. Several slots have the name
// of the free function they test, which hides it inside the class; those calls need the leading
// "::".
class TstPlcFrames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The word functions log every call; a round trip of every value would flood the output.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    }

    void requestFrame_data()
    {
        QTest::addColumn<QByteArray>("command");
        // For a word or register command, first and last are both full addresses. For a bit
        // command, first is the three-digit word and last is the single bit digit, so "010" and
        // "1" become "0101" in the frame.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("last");
        // Empty for a read. For a write these are the value characters, which the frame carries in
        // upper case whatever case they came in.
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("frame");

        QTest::newRow("read relay word 10") << QByteArray("RCCR") << QByteArray("0010")
                                            << QByteArray("0010") << QByteArray()
                                            << QByteArray("%01#RCCR00100010**\r");
        QTest::newRow("read output word 2") << QByteArray("RCCY") << QByteArray("0002")
                                            << QByteArray("0002") << QByteArray()
                                            << QByteArray("%01#RCCY00020002**\r");
        QTest::newRow("read relay bit 10.1") << QByteArray("RCSR") << QByteArray("010")
                                             << QByteArray("1") << QByteArray()
                                             << QByteArray("%01#RCSR0101**\r");
        QTest::newRow("read output bit 2.3") << QByteArray("RCSY") << QByteArray("002")
                                             << QByteArray("3") << QByteArray()
                                             << QByteArray("%01#RCSY0023**\r");
        QTest::newRow("read data register") << QByteArray("RDD") << QByteArray("00500")
                                            << QByteArray("00500") << QByteArray()
                                            << QByteArray("%01#RDD0050000500**\r");
        QTest::newRow("write relay word, lower-case digits")
            << QByteArray("WCCR") << QByteArray("0020") << QByteArray("0020") << QByteArray("fa00")
            << QByteArray("%01#WCCR00200020FA00**\r");
        QTest::newRow("write output word") << QByteArray("WCCY") << QByteArray("0002")
                                           << QByteArray("0002") << QByteArray("0a00")
                                           << QByteArray("%01#WCCY000200020A00**\r");
        QTest::newRow("set relay bit 20.1") << QByteArray("WCSR") << QByteArray("020")
                                            << QByteArray("1") << QByteArray("1")
                                            << QByteArray("%01#WCSR02011**\r");
        // The bit number is a hexadecimal digit as well, so it is put in upper case like the data:
        // "a" is bit 10 of the word.
        QTest::newRow("bit a of word 12, lower case") << QByteArray("WCSR") << QByteArray("012")
                                                      << QByteArray("a") << QByteArray("1")
                                                      << QByteArray("%01#WCSR012A1**\r");
        QTest::newRow("clear output bit 2.3") << QByteArray("WCSY") << QByteArray("002")
                                              << QByteArray("3") << QByteArray("0")
                                              << QByteArray("%01#WCSY00230**\r");
        // A span of registers takes its values in address order, four characters each: "0100" for
        // DD00500 and "ffff" for DD00501.
        QTest::newRow("two data registers, 1 and -1")
            << QByteArray("WDD") << QByteArray("00500") << QByteArray("00501")
            << QByteArray("0100ffff") << QByteArray("%01#WDD00500005010100FFFF**\r");
    }

    void requestFrame()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, last);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, frame);
        QCOMPARE(request_frame(command.constData(), first, last, data), frame);
    }

    // The low byte is written first, in lower-case hexadecimal. 4660 is 0x1234 and gives "3412";
    // -2 is 0xFFFE and gives "feff". The rows at 255, 256, 32767 and -32768 would show swapped
    // bytes or a lost sign.
    void u162word_data()
    {
        QTest::addColumn<int>("value");
        QTest::addColumn<QByteArray>("word");
        QTest::newRow("0") << 0 << QByteArray("0000");
        QTest::newRow("10") << 10 << QByteArray("0a00");
        QTest::newRow("255") << 255 << QByteArray("ff00");
        QTest::newRow("256") << 256 << QByteArray("0001");
        QTest::newRow("4660") << 4660 << QByteArray("3412");
        QTest::newRow("32767") << 32767 << QByteArray("ff7f");
        QTest::newRow("-1") << -1 << QByteArray("ffff");
        QTest::newRow("-2") << -2 << QByteArray("feff");
        QTest::newRow("-32768") << -32768 << QByteArray("0080");
    }

    void u162word()
    {
        // The column is an int because the row literals are ints, and QFETCH must name the
        // column's exact type. The cast to short brings it to the width of one register.
        QFETCH(int, value);
        QFETCH(QByteArray, word);
        QCOMPARE(::u162word(short(value)), word);
    }

    void word2u16_data()
    {
        QTest::addColumn<QByteArray>("word");
        QTest::addColumn<int>("value");
        QTest::newRow("3412") << QByteArray("3412") << 4660;
        QTest::newRow("0a00") << QByteArray("0a00") << 10;
        QTest::newRow("0A00") << QByteArray("0A00") << 10;
        QTest::newRow("0080") << QByteArray("0080") << -32768;
        QTest::newRow("FFFF") << QByteArray("FFFF") << -1;
        QTest::newRow("ffff") << QByteArray("ffff") << -1;
        // Anything but exactly four hexadecimal digits decodes to 0, which a caller can't tell
        // from a genuine "0000". The form of a reply therefore has to be judged by check_reply,
        // not by the decoded value.
        QTest::newRow("three characters") << QByteArray("341") << 0;
        QTest::newRow("five characters") << QByteArray("34120") << 0;
        QTest::newRow("empty") << QByteArray() << 0;
        QTest::newRow("not hexadecimal") << QByteArray("zz12") << 0;
        // With the bytes swapped this reads "0x12", which Qt's base 16 conversion takes as a
        // number with a prefix. The digits have to be checked themselves, as a successful
        // conversion proves too little.
        QTest::newRow("0x prefix once reordered") << QByteArray("120x") << 0;
        // Swapped, this is "-001", which would convert as a negative number. The next row becomes
        // " 312", whose leading blank a Qt conversion skips.
        QTest::newRow("sign once reordered") << QByteArray("01-0") << 0;
        QTest::newRow("blank") << QByteArray("12 3") << 0;
    }

    void word2u16()
    {
        QFETCH(QByteArray, word);
        QFETCH(int, value);
        QCOMPARE(int(::word2u16(word)), value);
    }

    void everyValueRoundTrips()
    {
        // The counter is an int on purpose: a short can't go past 32767, so the condition would
        // never turn false.
        for (int v = -32768; v <= 32767; ++v) {
            const QByteArray w = ::u162word(short(v));
            // u162word gives lower-case digits while the good replies above carry upper-case ones,
            // so both spellings have to lead back to the same value.
            if (::word2u16(w) != v || ::word2u16(w.toUpper()) != v)
                QFAIL(qPrintable(QStringLiteral("%1 -> %2").arg(v).arg(QString::fromLatin1(w))));
        }
    }

    // The cut goes by length alone. Up to eight bytes, whatever follows the six header characters
    // is returned; from nine bytes on, the last three (check code and CR) are dropped too.
    // "%01$RC12" gives "12", while "%01$WC14\r" gives nothing.
    void replyData_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QByteArray>("data");
        QTest::newRow("empty") << QByteArray() << QByteArray();
        QTest::newRow("six bytes") << QByteArray("%01$RC") << QByteArray();
        QTest::newRow("seven bytes") << QByteArray("%01$RC1") << QByteArray("1");
        QTest::newRow("eight bytes") << QByteArray("%01$RC12") << QByteArray("12");
        QTest::newRow("nine bytes: write answer") << QByteArray("%01$WC14\r") << QByteArray();
        // An error answer is nine bytes long as well, so it yields empty data just like a write
        // answer. Telling the two apart is the work of check_reply.
        QTest::newRow("nine bytes: error answer") << QByteArray("%01!6102\r") << QByteArray();
        QTest::newRow("bit") << QByteArray("%01$RC120\r") << QByteArray("1");
        QTest::newRow("word") << QByteArray("%01$RC0A0060\r") << QByteArray("0A00");
        QTest::newRow("two registers") << QByteArray("%01$RD0A00FFFF67\r")
                                       << QByteArray("0A00FFFF");
    }

    void replyData()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QByteArray, data);
        QCOMPARE(reply_data(reply), data);
    }

    void wordReadDecodes()
    {
        // The two steps a word read goes through, joined: the reply is cut to "0A00", and with the
        // low byte first that is 0x000A, which is 10.
        QCOMPARE(::word2u16(reply_data("%01$RC0A0060\r")), short(10));
    }

    // XOR of all bytes, always two upper-case digits. For "%01!61" the header gives 05, "6" and
    // "1" bring it to 02, and the leading zero has to stay. No bytes at all give "00".
    void blockCheck_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("code");
        QTest::newRow("the protocol's own example") << QByteArray("%01#RCSX0000") << QByteArray("1D");
        QTest::newRow("word reply") << QByteArray("%01$RC0A00") << QByteArray("60");
        QTest::newRow("error reply") << QByteArray("%01!61") << QByteArray("02");
        QTest::newRow("leading zero") << QByteArray("%01!40") << QByteArray("01");
        QTest::newRow("nothing") << QByteArray() << QByteArray("00");
    }

    void blockCheck()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, code);
        QCOMPARE(block_check(bytes), code);
    }

    void checkReply_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        // Qt Test can carry ReplyKind as a column type because it is declared as a metatype at the
        // top.
        QTest::addColumn<ReplyKind>("kind");
        QTest::addColumn<QByteArray>("errorCode");

        const QByteArray rccr("%01#RCCR00100010**\r");
        const QByteArray rcsr("%01#RCSR0101**\r");
        const QByteArray rdd2("%01#RDD0050000501**\r");
        const QByteArray wcsr("%01#WCSR0201**\r");
        const QByteArray wdd("%01#WDD00500005010100FFFF**\r");
        // The error code defaults to empty, so every row that leaves it out also demands that
        // check_reply reports none. That includes the error answer with a bad check code.
        const auto row = [](const char *name, const QByteArray &req, const char *rep, ReplyKind k,
                            const char *code = "") {
            QTest::newRow(name) << req << QByteArray(rep) << k << QByteArray(code);
        };
        for (const Good &g : kGood)
            row(g.reply.constData(), g.request, g.reply.constData(), ReplyKind::Positive);
        // Two stars in place of the check code are accepted for positive and error answers alike.
        // Such a reply has only its form to be judged by.
        row("word, stars", rccr, "%01$RC0A00**\r", ReplyKind::Positive);
        row("bit 0, stars", rcsr, "%01$RC0**\r", ReplyKind::Positive);
        row("write, stars", wcsr, "%01$WC**\r", ReplyKind::Positive);
        row("error answer", rccr, "%01!6102\r", ReplyKind::ErrorAnswer, "61");
        row("error answer, stars", wdd, "%01!40**\r", ReplyKind::ErrorAnswer, "40");
        row("error answer, bad check", rccr, "%01!6103\r", ReplyKind::WrongCheckCode);
        row("error answer, letters", rccr, "%01!XY**\r", ReplyKind::Garbage);
        row("wrong check code", rccr, "%01$RC0A0061\r", ReplyKind::WrongCheckCode);
        // The code is compared as characters: "1b" has the right value but is refused, since only
        // "1B" matches.
        row("lower-case check code", rccr, "%01$RC00281b\r", ReplyKind::WrongCheckCode);
        // One digit went from A to B. The XOR of the two is 03, so the right code would now be 63
        // and the 60 that came is wrong.
        row("data changed under the check", rccr, "%01$RC0B0060\r", ReplyKind::WrongCheckCode);
        row("answer to a data read", rccr, "%01$RD0A00**\r", ReplyKind::OtherCommand);
        row("answer to a write", rccr, "%01$WC14\r", ReplyKind::OtherCommand);
        row("read answer to a write", wcsr, "%01$RC0A0060\r", ReplyKind::OtherCommand);
        row("cut: no CR", rccr, "%01$RC0A0060", ReplyKind::Cut);
        // Without a CR at its end a reply counts as cut, even an empty one. A lone CR is finished
        // but holds nothing, so it counts as garbage.
        row("cut: header only", rccr, "%01$RC", ReplyKind::Cut);
        row("empty", rccr, "", ReplyKind::Cut);
        row("a lone CR", rccr, "\r", ReplyKind::Garbage);
        row("too short", rccr, "%01$R**\r", ReplyKind::Garbage);
        row("other station", rccr, "%02$RC0A00**\r", ReplyKind::Garbage);
        row("request echoed", rccr, "%01#RCCR00100010**\r", ReplyKind::Garbage);
        // The check code 11 is right here, and so is the 50 in the next row. They are refused
        // because a one-word read needs exactly four data digits, so a valid code alone is not
        // enough.
        row("word read, no data", rccr, "%01$RC11\r", ReplyKind::Garbage);
        row("word read, three digits", rccr, "%01$RC0A050\r", ReplyKind::Garbage);
        row("word read, not hexadecimal", rccr, "%01$RC0G00**\r", ReplyKind::Garbage);
        // The number of data characters follows from the request's addresses: DD00500 to DD00501
        // needs eight, and only "3412" came.
        row("one word where two were asked", rdd2, "%01$RD341212\r", ReplyKind::Garbage);
        row("bit read, a word came", rcsr, "%01$RC0A0060\r", ReplyKind::Garbage);
        row("bit read, not a bit", rcsr, "%01$RC2**\r", ReplyKind::Garbage);
        row("write answer with data", wcsr, "%01$WC1**\r", ReplyKind::Garbage);
    }

    // An answer in frames is judged whole: each frame's check code holds, every frame but the
    // last says that more follow, and the data joined is what the request asked for. Whatever
    // fails in any frame fails the answer.
    void splitAnswer_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<ReplyKind>("kind");
        QTest::addColumn<QByteArray>("data");
        // This is the result of more_follows, which sees the reply without its request. It can be
        // true for an answer that check_reply calls garbage, so a caller needs both results and
        // the limit from answer_frames.
        QTest::addColumn<bool>("askNext");   // the last frame says another follows (asked for within those filled)
        const QByteArray rdd2("%01#RDD0050000501**\r");
        const QByteArray none;
        // The expected data is empty in every row that isn't positive: a failed later frame also
        // withholds the data of the good frames before it.
        const auto row = [](const char *name, const QByteArray &req, const QByteArray &rep, ReplyKind k,
                            const QByteArray &data, bool next) { QTest::newRow(name) << req << rep << k << data << next; };
        row("two frames", kCounters, kFirst + kSecond, ReplyKind::Positive, kFirstData + kSecondData, false);
        row("two frames, stars", kCounters, "%01$RD" + kFirstData + "**&\r%01" + kSecondData + "**\r",
            ReplyKind::Positive, kFirstData + kSecondData, false);
        // "%01$RD0A00" and "%01FFFF": two registers' answer fills one frame; one that says more
        // follow is past the frames the answer fills, and not understood.
        row("a word in each frame", rdd2, "%01$RD0A0067&\r%01FFFF24\r", ReplyKind::Garbage, none, false);
        row("a word cut between frames", rdd2, "%01$RD0A057&\r%010FFFF14\r", ReplyKind::Garbage, none, false);
        row("a one-frame answer saying more", rdd2, "%01$RD0A00FFFF67&\r", ReplyKind::Garbage, none, true);
        // The first frame is in order and announces another, so the answer is unfinished rather
        // than wrong. Cut together with more_follows being true is the state in which the next
        // frame is still to come.
        row("the first frame alone", kCounters, kFirst, ReplyKind::Cut, none, true);
        row("the second frame cut", kCounters, kFirst + kSecond.left(20), ReplyKind::Cut, none, false);
        row("the second frame saying more, past the two the answer fills", kCounters,
            kFirst + kSecond.left(37) + "&\r", ReplyKind::Garbage, none, true);
        row("a third frame", kCounters, kFirst + kSecond.left(37) + "&\r" + kSecond, ReplyKind::Garbage, none, false);
        QByteArray badFirst = kFirst;
        // Index 30 lies in the data and held a "0". The frame keeps its length and its valid
        // digits, and only the code shows the change: it would have to be 12 instead of 13.
        badFirst[30] = '1';
        row("the first frame's check code wrong", kCounters, badFirst + kSecond, ReplyKind::WrongCheckCode, none,
            false);
        // A frame with a wrong code is not believed when it says that more follow, so more_follows
        // is false although the "&" is there.
        row("the first frame's check code wrong, alone", kCounters, badFirst, ReplyKind::WrongCheckCode, none, false);
        QByteArray badSecond = kSecond;
        // Index 10 is a data character behind the "%01" of the second frame, changed in the same
        // way.
        badSecond[10] = '1';
        row("the second frame's check code wrong", kCounters, kFirst + badSecond, ReplyKind::WrongCheckCode, none,
            false);
        row("the second frame garbled", kCounters, kFirst + "x?y!Q\r", ReplyKind::Garbage, none, false);
        // The check code 16 is right, but a following frame has to go on with data straight after
        // "%01". One with its own "$RD" header is a new answer and can't be joined.
        row("the second frame an answer of its own", kCounters, kFirst + "%01$RD000016\r", ReplyKind::Garbage, none,
            false);
        // An error answer may come in place of the second frame, and it then decides the whole
        // answer. With an "&" it is not understood, as in the next row.
        row("an error answer to the ask", kCounters, kFirst + "%01!4302\r", ReplyKind::ErrorAnswer, none, false);
        row("an error answer said to be followed", kCounters, kFirst + "%01!4302&\r", ReplyKind::Garbage, none,
            false);
        // Four more zeros cancel in the XOR, so 26 is still right, and only the total of 144
        // characters instead of 140 gives it away. The next row drops four zeros in the same way
        // and comes to 136.
        row("more data than asked", kCounters, kFirst + "%01" + kSecondData + "000026\r", ReplyKind::Garbage, none,
            false);
        row("less data than asked", kCounters, kFirst + "%01" + kSecondData.left(28) + "26\r", ReplyKind::Garbage,
            none, false);
        // The first frame carries no "&", so the answer ended there. Whatever comes behind it
        // spoils the answer, even with a correct code of its own.
        row("a frame after the last", rdd2, "%01$RD0A00FFFF67\r%01FFFF24\r", ReplyKind::Garbage, none, false);
        row("an error answer said to be followed, alone", rdd2, "%01!6102&\r", ReplyKind::Garbage, none, false);
        row("one frame, as ever", rdd2, "%01$RD0A00FFFF67\r", ReplyKind::Positive, "0A00FFFF", false);
    }

    void splitAnswer()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(ReplyKind, kind);
        QFETCH(QByteArray, data);
        QFETCH(bool, askNext);
        const ReplyCheck check = check_reply(request, reply);
        QCOMPARE(int(check.kind), int(kind));
        QCOMPARE(check.data, data);
        QCOMPARE(more_follows(reply), askNext);
    }

    // An answer comes in no more frames than its data fills, each but the last filled to the
    // frame limit: past them the link asks for none.
    void answerFramesAtMost_data()
    {
        QTest::addColumn<QByteArray>("request");
        // Of the 118 characters, a first frame leaves 108 for data if another follows and 109 if
        // not; a later frame leaves 111 or 112. An "&" costs one character.
        QTest::addColumn<int>("frames");
        QTest::newRow("a register") << QByteArray("%01#RDD0050000500**\r") << 1;
        QTest::newRow("27 registers, 108 characters") << QByteArray("%01#RDD1200012026**\r") << 1;
        QTest::newRow("28 registers, 112 characters") << QByteArray("%01#RDD1200012027**\r") << 2;
        QTest::newRow("the counters, 140 characters") << kCounters << 2;
        // 220 characters just fit, since the second frame is the last and needs no "&". One
        // register more makes 224: the second frame then holds 111, and 5 characters go into a
        // third.
        QTest::newRow("55 registers, 108 + 112 characters") << QByteArray("%01#RDD1200012054**\r") << 2;
        QTest::newRow("56 registers, 108 + 111 + 5 characters") << QByteArray("%01#RDD1200012055**\r") << 3;
        // 800 characters: 108 in the first frame, six frames of 111 make 666, and the last 26 need
        // an eighth.
        QTest::newRow("200 registers") << QByteArray("%01#RDD1200012199**\r") << 8;
        QTest::newRow("28 words") << QByteArray("%01#RCCR00000027**\r") << 2;
        QTest::newRow("a word") << QByteArray("%01#RCCR00100010**\r") << 1;
        QTest::newRow("a bit") << QByteArray("%01#RCSR0101**\r") << 1;
        QTest::newRow("a write") << QByteArray("%01#WDD00500005010100FFFF**\r") << 1;
        // Where no span can be worked out from the request, the limit is one frame. That covers
        // unreadable numbers, a reversed span and an empty request.
        QTest::newRow("a read whose fields are not numbers") << QByteArray("%01#RDD12x0012101**\r") << 1;
        QTest::newRow("last before first") << QByteArray("%01#RDD1210112067**\r") << 1;
        QTest::newRow("no request at all") << QByteArray() << 1;
    }

    void answerFramesAtMost()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, frames);
        QCOMPARE(answer_frames(request), frames);
    }

    // No request the program builds is longer than a frame: a longer one is refused where frames
    // are made, never sent.
    void requestsWithinTheFrameLimit_data()
    {
        // The length is 20 + 4 for each register: "%01#WDD" is 7, the two addresses are 10, and
        // "**" with CR is 3. So 24 registers make 116, and 25 would make 120, over the limit of
        // 118.
        QTest::addColumn<int>("registers");
        QTest::addColumn<int>("length");   // 0: refused
        QTest::newRow("a register") << 1 << 24;
        QTest::newRow("the motion write, DD00500 to DD00503") << 4 << 36;
        QTest::newRow("24 registers") << 24 << 116;
        QTest::newRow("25 registers") << 25 << 0;
        QTest::newRow("60 registers") << 60 << 0;
    }

    void requestsWithinTheFrameLimit()
    {
        QFETCH(int, registers);
        QFETCH(int, length);
        // The last address counts itself, hence the - 1: four registers from 500 end at 503,
        // padded to "00503".
        const QByteArray last = QByteArray::number(500 + registers - 1).rightJustified(5, '0');
        const QByteArray frame = request_frame("WDD", "00500", last, QByteArray(4 * registers, 'A'));
        // A refused request comes back as an empty frame, so a caller has to look for that before
        // sending.
        QCOMPARE(frame.size(), length);
        QCOMPARE(next_frame_request(), QByteArray("%01**&\r"));
    }

    void checkReply()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, reply);
        QFETCH(ReplyKind, kind);
        QFETCH(QByteArray, errorCode);
        const ReplyCheck check = check_reply(request, reply);
        QCOMPARE(int(check.kind), int(kind));
        // Compared for every kind, so a code left over in a positive or garbled result would show
        // up here.
        QCOMPARE(check.errorCode, errorCode);
        QCOMPARE(check.ok(), kind == ReplyKind::Positive);
    }

    void whatNamesTheErrorCode()
    {
        QCOMPARE(check_reply("%01#RCCR00100010**\r", "%01!6102\r").what(),
                 QStringLiteral("error answer 61"));
    }

    // A real check code catches any one changed byte, and no prefix is a whole reply.
    void mutatedOrCutRepliesAreNeverPositive()
    {
        QRandomGenerator random(71);
        for (const Good &g : kGood) {
            // Every length from 0 to one short of the whole is tried. All of these prefixes lack
            // the CR at the end.
            for (int at = 0; at < g.reply.size(); ++at) {
                QVERIFY(!check_reply(g.request, g.reply.left(at)).ok());
                for (int i = 0; i < 32; ++i) {
                    QByteArray bad = g.reply;
                    // The mask runs from 1 to 255 and is never 0, so the byte really changes. In
                    // the checked part, a changed byte shifts the XOR by that same mask, and the
                    // code that came no longer fits.
                    bad[at] = char(bad.at(at) ^ char(1 + random.bounded(255)));
                    if (check_reply(g.request, bad).ok())
                        QFAIL(qPrintable(QStringLiteral("taken: ") + QString::fromLatin1(bad.toHex())));
                }
            }
        }
    }

    // Random bytes, mostly from the frame alphabet: no crash, and whatever passes is well formed.
    void randomBytesNeverPassMalformed()
    {
        QRandomGenerator random(1971);
        const QByteArray alphabet("%01$!#RCDW0123456789ABCDEF*\r");
        for (int i = 0; i < 200000; ++i) {
            const Good &g = kGood[random.bounded(int(std::size(kGood)))];
            // Every second reply starts with a valid header. Purely random starts would seldom get
            // past the first characters, and the later checks would hardly be reached.
            QByteArray reply = i % 2 ? QByteArray("%01$") : QByteArray();
            const int n = random.bounded(24);
            // About one byte in eight can have any value; the others come from the frame alphabet.
            // Half of the replies then get a CR added, so that both finished and unfinished ones
            // occur.
            for (int k = 0; k < n; ++k)
                reply += random.bounded(8) ? alphabet.at(random.bounded(alphabet.size()))
                                           : char(random.bounded(256));
            if (random.bounded(2))
                reply += '\r';
            const ReplyCheck check = check_reply(g.request, reply);
            // Most of the bytes are expected to be refused, and that is no failure. Only an
            // accepted reply is taken apart below, independently of how check_reply came to its
            // verdict.
            if (!check.ok())
                continue;
            const QByteArray body = reply.left(reply.size() - 3);
            const QByteArray code = reply.mid(reply.size() - 3, 2);
            QVERIFY(reply.startsWith("%01$" + g.request.mid(4, 2)));
            QVERIFY(reply.endsWith('\r'));
            // The code is worked out again over everything before the last three bytes. Stars are
            // the one other ending an accepted reply may have.
            QVERIFY(code == "**" || code == block_check(body));
        }
    }

    // What the line watch makes of a run of replies to a read of RW0010: failing from the first
    // reply that is not the PLC's own (its error answer is), and what came meanwhile in words,
    // nothing counting as no answer at all.
    void theLineWatchNamesWhatCame_data()
    {
        QTest::addColumn<QList<QByteArray>>("replies");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<QString>("came");
        const QByteArray own = "%01$RC0000**\r";
        const QByteArray refused = "%01!6102\r";
        const QByteArray garbled = "x?y!\r";
        const QByteArray cut = "%01$RC00";
        // Four zeros cancel, leaving 11 from "RC", so the "00" at the end is a wrong code.
        const QByteArray badCode = "%01$RC000000\r";
        const QByteArray otherCommand = "%01$WC**\r";
        QTest::newRow("own answer") << QList<QByteArray>{garbled, own} << false << "";
        QTest::newRow("error answer") << QList<QByteArray>{garbled, refused} << false << "";
        // The empty reply makes the line fail but adds no words: failing with an empty text means
        // that nothing came.
        QTest::newRow("nothing") << QList<QByteArray>{own, {}} << true << "";
        QTest::newRow("garbled") << QList<QByteArray>{own, garbled} << true << "garbled answers";
        QTest::newRow("cut short") << QList<QByteArray>{cut} << true << "answers cut short";
        QTest::newRow("wrong check code") << QList<QByteArray>{badCode} << true << "answers with a wrong check code";
        QTest::newRow("another command's") << QList<QByteArray>{otherCommand} << true << "answers to another command";
        // A kind that came twice is named once, and the silence between adds nothing.
        QTest::newRow("two kinds and nothing")
            << QList<QByteArray>{garbled, {}, cut, garbled} << true << "garbled answers and answers cut short";
        // The words stand in a fixed order, not in the order of arrival: the replies come here in
        // just the opposite order.
        QTest::newRow("three kinds") << QList<QByteArray>{otherCommand, cut, garbled} << true
                                     << "garbled answers, answers cut short and answers to another command";
        QTest::newRow("only what came since the last own answer")
            << QList<QByteArray>{garbled, own, cut} << true << "answers cut short";
    }

    void theLineWatchNamesWhatCame()
    {
        QFETCH(QList<QByteArray>, replies);
        QFETCH(bool, failing);
        QFETCH(QString, came);
        const QByteArray request = "%01#RCCR00100010**\r";
        LineWatch line;
        for (const QByteArray &reply : replies)
            line.exchanged(request, line_answer(request, reply));
        // There is no wait in this test, so failing_ms has to be above 0 straight after the first
        // failure; 0 is kept for a line that answers.
        QCOMPARE(line.failing_ms() > 0, failing);
        QCOMPARE(line.answers(), came);
        // A restart has to clear both the failing time and the kinds of answers gathered, as if
        // nothing had been exchanged yet.
        line.restart();
        QCOMPARE(line.failing_ms(), qint64(0));
        QCOMPARE(line.answers(), QString());
    }

    // By kind of request: a kind fails while others are understood only from the first other
    // answer understood during its failing run on, and no longer once its own is understood.
    // The whole line fails while one kind alone fails only once no request of another waits
    // for the line (behind the failing kind's holds) to be answered.
    // Each step is "COMMAND REPLY" (REPLY: own, refused, garbled, cut, none), "COMMAND asks" (a
    // request of it waits for the line until its next step) or "wait" (30 ms).
    void theLineWatchSaysWhichKindFails_data()
    {
        QTest::addColumn<QStringList>("steps");
        // The entries have to be written in alphabetical order, since the kinds seen are sorted
        // before they are compared.
        QTest::addColumn<QStringList>("failing");   // "COMMAND alone|with the line (answers)"
        QTest::addColumn<QString>("line");           // what the line as a whole brought; "-": it answers
        QTest::newRow("one kind garbled while another answers")
            << QStringList{"RDD garbled", "RCCR own", "wait", "RDD garbled"}
            << QStringList{"RDD alone (garbled answers)"} << "-";
        QTest::newRow("nothing comes for one kind")
            << QStringList{"WDD none", "RCCR own", "wait", "WDD none"} << QStringList{"WDD alone ()"} << "-";
        QTest::newRow("with the whole line")
            << QStringList{"RDD garbled", "RCCR garbled", "wait", "RDD cut", "RCCR garbled"}
            << QStringList{"RCCR with the line (garbled answers)", "RDD with the line (garbled answers and answers cut short)"}
            << "garbled answers and answers cut short";
        // RDD has been failing alone, so its garbled answers do not count for the line. WDD fails
        // with nothing understood since, which makes the line fail, and only its cut answer is
        // named.
        QTest::newRow("another kind fails anew")
            << QStringList{"RDD garbled", "RCCR own", "wait", "RDD garbled", "WDD cut"}
            << QStringList{"RDD alone (garbled answers)", "WDD with the line (answers cut short)"} << "answers cut short";
        // RCCR is understood only after the last RDD failure. No RDD request has failed since
        // then, so its span stays 0, although the line itself answers again.
        QTest::newRow("the line answers again after its last failure")
            << QStringList{"RDD garbled", "RCCR garbled", "wait", "RDD garbled", "wait", "RCCR own"}
            << QStringList{"RDD with the line (garbled answers)"} << "-";
        QTest::newRow("its own understood again")
            << QStringList{"RDD garbled", "RCCR own", "wait", "RDD garbled", "RDD own"} << QStringList{} << "-";
        QTest::newRow("an error answer is understood")
            << QStringList{"RDD garbled", "RCCR own", "wait", "RDD garbled", "RDD refused"} << QStringList{} << "-";
        QTest::newRow("one kind fails while another waits for the line")
            << QStringList{"RCCR own", "RDD garbled", "RCCR asks", "wait", "RDD garbled"}
            << QStringList{"RDD with the line (garbled answers)"} << "-";
        // The span starts with the second RCCR answer. The wait after it and then another RDD
        // failure bring it to at least 30 ms.
        QTest::newRow("the one that waited is understood")
            << QStringList{"RCCR own", "RDD garbled", "RCCR asks", "wait", "RCCR own", "wait", "RDD garbled"}
            << QStringList{"RDD alone (garbled answers)"} << "-";
        QTest::newRow("the one that waited fails too")
            << QStringList{"RCCR own", "RDD garbled", "RCCR asks", "wait", "RDD garbled", "RCCR garbled"}
            << QStringList{"RCCR with the line (garbled answers)", "RDD with the line (garbled answers)"}
            << "garbled answers";
        // The only RCCR answer came before RDD began to fail, so it proves nothing about this run.
        // A waiting request of the failing kind itself does not hold the line's failure back
        // either.
        QTest::newRow("only the failing kind waits")
            << QStringList{"RCCR own", "RDD garbled", "wait", "RDD garbled", "RDD asks"}
            << QStringList{"RDD with the line (garbled answers)"} << "garbled answers";
    }

    void theLineWatchSaysWhichKindFails()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, failing);
        QFETCH(QString, line);
        const QMap<QString, QByteArray> requests{{"RCCR", "%01#RCCR00100010**\r"},
                                                 {"RDD", "%01#RDD0050000500**\r"},
                                                 {"WDD", "%01#WDD00500005000100**\r"}};
        const QMap<QString, QByteArray> own{{"RCCR", "%01$RC0000**\r"}, {"RDD", "%01$RD3412**\r"},
                                            {"WDD", "%01$WD**\r"}};
        LineWatch watch;
        // Declared after the watch, so that an Asking still held at the end, as in the last row,
        // is destroyed before the watch it refers to. A std::map is used because the unique_ptr
        // values can't be copied.
        std::map<QString, std::unique_ptr<LineWatch::Asking>> asking;
        for (const QString &step : steps) {
            if (step == "wait") {
                QTest::qSleep(30);
                continue;
            }
            const QString command = step.section(' ', 0, 0);
            const QString reply = step.section(' ', 1);
            const QByteArray request = requests.value(command);
            if (reply == "asks") {
                // The request counts as waiting for as long as this object lives.
                asking[command] = std::make_unique<LineWatch::Asking>(watch, request);
                continue;
            }
            // "cut" keeps eight characters, which loses the CR of every reply in the table.
            // "none", like any unknown word, falls through to an empty reply.
            const QByteArray bytes = reply == "own" ? own.value(command)
                                     : reply == "refused" ? QByteArray("%01!6102\r")
                                     : reply == "garbled" ? QByteArray("x?y!\r")
                                     : reply == "cut" ? own.value(command).left(8) : QByteArray();
            watch.exchanged(request, line_answer(request, bytes));
            // The outcome is reported first and the waiting ended after it, so at no moment is the
            // request neither waiting nor answered. Without an Asking for this command the erase
            // does nothing.
            asking.erase(command);
        }
        QStringList seen;
        for (const LineWatch::FailingKind &k : watch.failing_kinds())
            seen << QStringLiteral("%1 %2 (%3)").arg(request_kind::command(k.kind),
                                                     k.span_ms >= 30 ? "alone" : k.span_ms == 0 ? "with the line" : "?",
                                                     k.answers);
        seen.sort();
        QCOMPARE(seen, failing);
        QCOMPARE(watch.failing_ms() > 0 ? watch.answers() : QString("-"), line);
        // In the last row a request is still waiting at this point; the restart has to empty the
        // failing kinds all the same.
        watch.restart();
        QVERIFY(watch.failing_kinds().empty());
        QCOMPARE(watch.failing_ms(), qint64(0));
    }

    // Each kind in the operator's words, found from its frame.
    void requestKindsAreNamed_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QString>("words");
        QTest::newRow("data registers read") << QByteArray("%01#RDD0050000507**\r")
                                             << "the reads of the data registers (DD...)";
        QTest::newRow("relay words read") << QByteArray("%01#RCCR00100010**\r") << "the reads of the relay words (RW...)";
        // The kind comes from the command letters alone: this frame lacks the value a bit write
        // carries and is still named. An unknown command or a text that is no frame gives empty
        // words.
        QTest::newRow("output bit written") << QByteArray("%01#WCSY0023**\r") << "the writes of the output bits (YS...)";
        QTest::newRow("no command") << QByteArray("%01#XYZ**\r") << "";
        QTest::newRow("no frame") << QByteArray("garbage") << "";
    }

    void requestKindsAreNamed()
    {
        QFETCH(QByteArray, request);
        QFETCH(QString, words);
        QCOMPARE(request_kind::words(request_kind::of(request)), words);
    }
};

// Runs the tests with a core application only, so no display is needed.
QTEST_GUILESS_MAIN(TstPlcFrames)
#include "tst_plc_frames.moc"
