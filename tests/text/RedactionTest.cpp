#include "text/Redaction.h"
#include "imaging/UserError.h"
#include "text/SuggestedName.h"
#include "text/SyntheticLines.h"
#include "text/TextVision.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

using namespace TextVision;

namespace {

QImage checkerboard(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, ((x / 7 + y / 5) % 2) ? qRgb(240, 200, 10) : qRgb(10, 90, 200));
    return image;
}

// Largest difference of any channel of any pixel; box edges may round differently.
int largestDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    if (x.size() != y.size())
        return 256;
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            largest = std::max(
                {largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// A terminal's line: one cell per character of `screen`, read as `read`, whose made-up blanks take no cell.
Line terminalLine(const QString& screen, const QString& read, double cell = 0.006) {
    std::vector<QRectF> units;
    qsizetype at = 0;
    for (qsizetype i = 0; i < read.size(); ++i) {
        const QChar c = read[i];
        const bool madeUp = c.isSpace() && (at >= screen.size() || !screen[at].isSpace());
        // A mark read between two cells: the screen goes on with the character read after it.
        const bool between = !c.isSpace() && !c.isLetterOrNumber() && at < screen.size() && screen[at] != c &&
                             i + 1 < read.size() && read[i + 1] == screen[at];
        units.push_back(c.isSpace() ? QRectF()
                        : between   ? QRectF(cell * (double(at) - 0.3), 0.5, cell * 0.6, 0.02)
                                    : QRectF(cell * (double(at) + 0.1), 0.5, cell * 0.8, 0.02));
        at += madeUp || between ? 0 : 1;
    }
    return {read, QRectF(0, 0.5, cell * double(screen.size()), 0.02), std::make_shared<const Candidate>(read, units)};
}

// Lines as laid out in `page`: rows 0.03 apart, columns 0.006 wide, pieces of a row apart by two blanks or more.
std::vector<Line> laidOut(const QString& page) {
    std::vector<Line> lines;
    const QStringList rows = page.split(u'\n');
    for (qsizetype row = 0; row < rows.size(); ++row)
        for (const QRegularExpressionMatch& m :
             QRegularExpression(QStringLiteral("\\S+( \\S+)*")).globalMatch(rows[row]))
            lines.push_back(makeLine(m.captured(), 0.006 * double(m.capturedStart()), 0.9 - 0.03 * double(row),
                                     0.006 * double(m.capturedLength()), 0.02));
    return lines;
}

// That the findings are the boxes of `covered` (each on the first line holding it), to a tenth of a 0.006 cell.
void expectCovered(const std::vector<Line>& lines, const QStringList& covered, const char* what) {
    const auto span = [](size_t line, const QRectF& box) {
        return std::tuple(line, std::lround(box.x() / 6e-4), std::lround(box.right() / 6e-4));
    };
    std::set<std::tuple<size_t, long, long>> found, wanted;
    for (const QRectF& box : sensitiveFindings(lines))
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].box.contains(box.center()))
                found.insert(span(i, box));
    for (const QString& part : covered)
        for (size_t i = 0; i < lines.size(); ++i)
            if (const qsizetype at = lines[i].text.indexOf(part); at >= 0) {
                wanted.insert(span(i, *lines[i].candidate->boundingBox(at, part.size())));
                break;
            }
    EXPECT_EQ(found, wanted) << what;
}

} // namespace

TEST(Redaction, PatternsFindWhatTheyShould) {
    ASSERT_EQ(sensitivePatterns().size(), 8u);
    struct Case {
        size_t pattern;
        const char* text;
        QStringList found;
    };
    const Case cases[] = {
        {0, "mail jane.doe+x@mail.example.org now", {"jane.doe+x@mail.example.org"}},
        {0, "not an address: jane@localhost", {}},
        {1, "IBAN DE89 3704 0044 0532 0130 00", {"DE89 3704 0044 0532 0130 00"}},
        {2, "card 4111 1111 1111 1111 ok", {"4111 1111 1111 1111 "}},
        {2, "card 4111-1111-1111-1111", {"4111-1111-1111-1111"}},
        {2, "order 123456789012", {}},
        {3, "call +44 20 7946 0958 today", {"+44 20 7946 0958"}},
        {3, "id 1+44 20 7946 0958", {}},
        {4, "office 030 1234 5678", {"030 1234 5678"}},
        {5, "pnr 19850423-1234", {"19850423-1234"}},
        {6, "key sk_live_abcdefghijkl", {"sk_live_abcdefghijkl"}},
        {6, "key SKabcdefghijklmn", {}},
        {6, "key skabcdefghijklmn", {"skabcdefghijklmn"}},
        {6, "repo ghp_Ab12Cd34Ef56Gh78 pushed", {"ghp_Ab12Cd34Ef56Gh78"}},
        {6, "aws AKIAIOSFODNN7EXAMPLE", {"AKIAIOSFODNN7EXAMPLE"}},
        {6, "word ghpAbcdefghijklmnop", {"ghpAbcdefghijklmnop"}},
        {7, "token a1b2c3d4e5f6g7h8i9j0k1l2m3n4", {"a1b2c3d4e5f6g7h8i9j0k1l2m3n4"}},
        {7, "token a1b2c3d4e5f6g7h8i9j0k1l2m3n", {}},
        {7, "abcdefghijklmnopqrstuvwxyzabcd", {}},
    };
    for (const Case& c : cases) {
        QStringList found;
        auto matches = sensitivePatterns()[c.pattern].globalMatch(QString::fromUtf8(c.text));
        while (matches.hasNext())
            found << matches.next().captured();
        EXPECT_EQ(found, c.found) << c.pattern << ": " << c.text;
    }
}

TEST(Redaction, FindingsFollowPatternOrderWithinALine) {
    const Line line = makeLine(QStringLiteral("+46 70 123 45 67 or ann@example.com"), 0.0, 0.5, 0.35, 0.02);
    const auto findings = sensitiveFindings({line});
    ASSERT_GE(findings.size(), 2u);
    // The address (pattern 1) comes before the number standing before it in the text.
    const double mailStart = 0.35 / line.text.size() * line.text.indexOf(u'a');
    EXPECT_NEAR(findings[0].x(), mailStart, 1e-9);
    EXPECT_NEAR(findings[1].x(), 0.0, 1e-9);
}

TEST(Redaction, FindingsSpanTheBlanksRecognitionMakesUp) {
    struct Case {
        const char* read;
        QStringList covered;
    };
    const Case cases[] = {
        {"mail dana.whitfield@example. com now", {"dana.whitfield@example. com"}},
        {"Owner: billing. team@pictolarium.io (x)", {"billing. team@pictolarium.io"}},
        {"to ann @ example .org", {"ann @ example .org"}},
        {"key sk live aBcDeFgHijKlMnOpQrSt", {"sk live aBcDeFgHijKlMnOpQrSt"}},
        {"key sk_ live aBcDeFgHi jKlMnOpQrSt.", {"sk_ live aBcDeFgHi jKlMnOpQrSt."}},
        {"API: AIzaSyD-9tSrke72PouQMnMX-a7eZSWOj KFMBWY", {"AIzaSyD-9tSrke72PouQMnMX-a7eZSWOj KFMBWY"}},
        // The second half alone is a long token as well.
        {"token=ghp_16C7e42F 292c6912E7710c838347Ae178B4a",
         {"ghp_16C7e42F 292c6912E7710c838347Ae178B4a", "292c6912E7710c838347Ae178B4a"}},
        {"rk_live_5IMz8Tj|KQfLOWRrHyXgPqNc2 ok", {"rk_live_5IMz8Tj|KQfLOWRrHyXgPqNc2"}},
        // A bitmap face's hyphens read as long dashes, a key's capital I as a small l and its A as an i.
        {"SLACK_BOT=xoxb\u20147046-7176-rEjmvlwuRwzm2Qir", {"xoxb\u20147046-7176-rEjmvlwuRwzm2Qir"}},
        {"SLACK_APP=xoxa\u2014\u20143935-3497\u2014-5FLFBGSNMt8yMr",
         {"xoxa\u2014\u20143935-3497\u2014-5FLFBGSNMt8yMr"}},
        {"MAPS_KEY=ilzaSyC4epDecbh1lT8q ok", {"ilzaSyC4epDecbh1lT8q"}},
        // A bitmap face's small letter read as an at sign inside the key.
        {"MAPS_KEY=AlzaPss@1DGmf-hlmg-ul jAPDdYTOqvd4ed", {"AlzaPss@1DGmf-hlmg-ul jAPDdYTOqvd4ed"}},
        {"mail Alzabcdef@examplecorp.com or AIza@x.io", {"Alzabcdef@examplecorp.com", "AIza@x.io"}},
        // A bitmap face's l read as a bracket, and a digit read apart, the blanks made up.
        {"STRIPE_RESTRICTED=rk_] ive_4hMOvkr2 1 NmHOuFtULdaw", {"rk_] ive_4hMOvkr2 1 NmHOuFtULdaw"}},
        // A bitmap face's 7 read as a question mark, the blanks around it made up.
        {"session 36ec51 ?b febe9e899 735d19 778281485 752661ae expires",
         {"36ec51 ?b febe9e899 735d19 778281485 752661ae"}},
        {"a well\u2014known 2019\u20142024 range", {}},
        // A web token is covered whole, its dots and every part, however short its parts or spaced its reading.
        {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZG1pbiJ9.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk ok",
         {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZG1pbiJ9.dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"}},
        {"eyJhbGci0i JIUZI1NiJ9. eyJzdW1i0i JhZ61pbilsInJvbGUA0iIVvcHMifQ . "
         "kZx2Qp7S_FA-1bN3VT9WYCE4ARBUHOJLMK6sP5012GQ",
         {"eyJhbGci0i JIUZI1NiJ9. eyJzdW1i0i JhZ61pbilsInJvbGUA0iIVvcHMifQ . "
          "kZx2Qp7S_FA-1bN3VT9WYCE4ARBUHOJLMK6sP5012GQ"}},
        {"token: eyJhbGciOiJub25lIn0. eyJzdWIiOiIxIn0. SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c",
         {"eyJhbGciOiJub25lIn0. eyJzdWIiOiIxIn0. SflKxwRJSMeKKF2QT4fwpMeJf36POk6yJV_adQssw5c"}},
        {"see www.example-corp.com or api.v2.internal, eyJane. Then v1.2.3 ok", {}},
        // A full stop read as a comma, semicolon, colon or middle dot, alone or by a made-up blank; @ read as G.
        {"Contact billing,team@example-corp,com for invoices", {"billing,team@example-corp,com"}},
        {"Contact billing, team@example-corp,com for", {"billing, team@example-corp,com"}},
        {"Mail jonas ,weberGexample.com or ring", {"jonas ,weberGexample.com"}},
        {"Owner: ops;desk@mail:example\u00b7org", {"ops;desk@mail:example\u00b7org"}},
        {"Bearer eyJhbGciOiJIUzI1NiJ9,eyJzdWIiOiJhZG1pbiJ9;dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk ok",
         {"eyJhbGciOiJIUzI1NiJ9,eyJzdWIiOiJhZG1pbiJ9;dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"}},
        {"Authorization: Bearer eyJhbbcoiUiJ1UzliNiJ9,", {"eyJhbbcoiUiJ1UzliNiJ9,"}},
        {"Bearer eyJhbGci0i JIUZI1NiJ9,eyJzdMl ii JocHHifQ,.kZx20p7S_fA-1bNSvT9wYcE4dR8uHOjLaK",
         {"eyJhbGci0i JIUZI1NiJ9,eyJzdMl ii JocHHifQ,.kZx20p7S_fA-1bNSvT9wYcE4dR8uHOjLaK"}},
        {"Bearer eyJhbGci0i JvcHNi FQ. kZx20p7S_fA-LbN3vT9WYcE4dR8uHO ok",
         {"eyJhbGci0i JvcHNi FQ. kZx20p7S_fA-LbN3vT9WYcE4dR8uHO"}},
        // One character misread: a look-alike in a key's prefix or a number, a stray mark, a yen sign or an accent
        // inside a key, a made-up blank within a prefix.
        {"aws AKIATOSFODNN?EXAMPLE ok", {"AKIATOSFODNN?EXAMPLE"}},
        {"aws AKTAIOSFODNN7EXAMPLE ok", {"AKTAIOSFODNN7EXAMPLE"}},
        {"secret Wq3Rv8LmT2x'p9NcKd4HsE7bQ1zU ok", {"Wq3Rv8LmT2x'p9NcKd4HsE7bQ1zU"}},
        {"secret Wq3Rv8LmT2x'p9NcKd4HsE7bQ1z ok", {}},
        {"id AKIAT/Q2WXRTYU7PLKM8 set", {"AKIAT/Q2WXRTYU7PLKM8"}},
        {"API: Al zaSyD-9tSrke72PouQMnMX-a7eZSWOj", {"Al zaSyD-9tSrke72PouQMnMX-a7eZSWOj"}},
        {"SLACK=xOxb-2048-123456-AbCdEfGh", {"xOxb-2048-123456-AbCdEfGh"}},
        {"key rk_|ive_51HxQpLaN8vR2tY6wZ ok", {"rk_|ive_51HxQpLaN8vR2tY6wZ"}},
        {"token shp_16C7e42F292c 6912E7710c8", {"shp_16C7e42F292c 6912E7710c8"}},
        {"secret Wq3Rv8LmT2x\u00a5p9NcKd4HsE7bQ1zU6yF0aJ5oPt", {"Wq3Rv8LmT2x\u00a5p9NcKd4HsE7bQ1zU6yF0aJ5oPt"}},
        {"https://example.com/reset?token=a8Fk3LmQ9xZr2T n7Vb1Wc5Yd0P\u00e94Gh6J now",
         {"a8Fk3LmQ9xZr2T n7Vb1Wc5Yd0P\u00e94Gh6J"}},
        {"token biq3Rv8LmT2x'p9Nckd4HsE7bO1zUByFO0aJSoPt", {"biq3Rv8LmT2x'p9Nckd4HsE7bO1zUByFO0aJSoPt"}},
        {"token Wa3Rv8LmT2xYp9Nckd4HsE #bQ1zU6yFO0atSoPt", {"Wa3Rv8LmT2xYp9Nckd4HsE #bQ1zU6yFO0atSoPt"}},
        {"IBAN DE89 37@4 0044 0532 0130 00",
         {"DE89 37@4 0044 0532 0130 00", "37@4 0044 0532 0130 00", "0044 0532 0130 00"}},
        {"IBAN GB29 NWBK 6016 l331 9268 19", {"GB29 NWBK 6016 l331 9268 19", "6016 l331 9268 19"}},
        // A slashed zero of the check digits read as two marks, or as a letter; the groups after it settle it.
        {"IBAN DEQ@4 5385 0872 7450 5549 77 (Berlin)",
         {"DEQ@4 5385 0872 7450 5549 77", "4 5385 0872 7450 5549 77", "0872 7450 5549 77"}},
        {"IBAN DEQ7 1100 2233 4455 6677 88 (Berlin)", {"DEQ7 1100 2233 4455 6677 88", "1100 2233 4455 6677 88"}},
        {"MOOD 2024 2025 2026 and GOOD 1234 5678 9012", {}},
        {"office O30 1234 5678", {"O30 1234 5678"}},
        {"Company card 5555-5555-5555-dddd limit 500", {"5555-5555-5555-dddd"}},
        {"Backup card 4012 8888 8888 1dd1 expires", {"4012 8888 8888 1dd1"}},
        {"IBAN DE6? 4458 0131 4786 9983 31 (Berlin)",
         {"DE6? 4458 0131 4786 9983 31", "4458 0131 4786 9983 31", "0131 4786 9983 31"}},
        {"Company card 5548-673?-3362-0597 limit 500", {"5548-673?-3362-0597"}},
        {"Really? 2024 was good, and so is 1?", {}},
        // Look-alikes that are what they read as.
        {"AKlA TEAM, the sk team, 10GB 2O2O iOS15 B2B GB29 SI56 O2 S1 on Bl0ck 4", {}},
        {"dates 2024-1201-1231-days and build 1234-5678-9012-beta2 ok", {}},
        {"files shp_reader_helper.py shp_reader_v2_tests SK_ENABLE_FEATURE_FLAGS xo xb-plan", {}},
        {"PATH=/usr/local/sbin:/usr/local/bin:/home/ann/.cargo/bin", {}},
        {"ls v2_build_output'test2_final_run \"a1b2c3d4\" isn't 'x86_64-linux-gnu' #42 ok?", {}},
        // Prose keeps its punctuation, and the words beside an address stay.
        {"Hello team, please pay by Friday, thanks. See you at 10:30; bring notes.", {}},
        {"Thanks, ann@example.com and Email:bob@example.org", {"ann@example.com", "bob@example.org"}},
        {"Write ann@example.com, then call. Or see GitBook.com and shop.Bakery.com", {"ann@example.com,"}},
        {"v1,2,3 and a1b2,c3d4 or 1,234,567 at 10:30", {}},
        // What reads as words stays as it was read; the mark that ends a clause goes with the address before it.
        {"Mail ann@example.com. Then we meet", {"ann@example.com."}},
        {"sk live then go home today", {}},
        {"e.g. the sk team", {}},
        {"iPhone 12 and McDonald JavaScript", {}},
    };
    for (const Case& c : cases) {
        const QString text = QString::fromUtf8(c.read);
        const double unit = 1.0 / double(text.size());
        std::set<std::pair<long, long>> found, wanted;
        for (const QRectF& box : sensitiveFindings({makeLine(text, 0, 0.5, 1.0, 0.02)}))
            found.insert({std::lround(box.x() / unit), std::lround(box.width() / unit)});
        for (const QString& part : c.covered)
            wanted.insert({long(text.indexOf(part)), long(part.size())});
        EXPECT_EQ(found, wanted) << c.read;
    }
}

TEST(Redaction, TerminalBlanksWithoutACellAreNoBlanks) {
    // What a terminal shows, and how it was read: commas for full stops, a yen sign for a Y, blanks between cells.
    const struct {
        const char *screen, *read, *covered;
    } cases[] = {
        {"Cookie: session=eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJ1c2VyIjoiYWFyYSJ9.Wq3Rv8LmT2xYp9NcKd4HsE ok",
         "Cookie: session=eyJ0eXAi0i JKV1QiLCJhbGci0iJIUZI1NiJ9,eyJ1c2Vy1 joi "
         "\u00a5WFyYSJ9,Wq3Rv8LmT2x\u00a5p9NcKd4HsE ok",
         "eyJ0eXAi0i JKV1QiLCJhbGci0iJIUZI1NiJ9,eyJ1c2Vy1 joi \u00a5WFyYSJ9,Wq3Rv8LmT2x\u00a5p9NcKd4HsE"},
        {"Contact Billing.Team@example-corp.com for invoices", "Contact Billing, Team@example-corp,com for invoices",
         "Billing, Team@example-corp,com"},
        {"Key sk_live_51HxQpR2eZvKYlo2C8aBcDeFgHi stays", "Key sk_live_S1HxQpR2eZvkY lo2C8aBcDeFgHi stays",
         "sk_live_S1HxQpR2eZvkY lo2C8aBcDeFgHi"},
        {"Token rk_live_51HxQpLaN8vR2tY6wZ set", "Token rk_| ive_51HxQpLaN8vR2tY6wZ set",
         "rk_| ive_51HxQpLaN8vR2tY6wZ"},
        // A mark read where there is no cell for it: the token goes on past it.
        {"session a8f5f167f44f4964e6c998dee827110c3f9d2b1e expires",
         "session a8f5f16/7f44f4964e6c998dee827110c3f9d2b1e expires", "a8f5f16/7f44f4964e6c998dee827110c3f9d2b1e"},
        // Real blanks keep the words apart, and real marks the pieces of a path.
        {"Thanks, Ann@example.com and Hello team, please pay by Friday, thanks.", nullptr, "Ann@example.com"},
        {"cd a8f5f16/7f44f4964e6c998dee827110c3f9d2b1e ok", nullptr, "7f44f4964e6c998dee827110c3f9d2b1e"},
    };
    for (const auto& c : cases) {
        const QString screen = QString::fromUtf8(c.screen), read = c.read ? QString::fromUtf8(c.read) : screen;
        expectCovered({terminalLine(screen, read)}, {QString::fromUtf8(c.covered)}, c.screen);
    }
}

TEST(Redaction, SecretsALineBreakSplitsAreCoveredOnBothLines) {
    // A printed table as the recogniser reads it: its cells' lines closer together than a blank and a half, the
    // names set in the middle of their two-row cells.
    const auto line = [](const char* text, double x, double y, double w, double h) {
        return makeLine(QString::fromUtf8(text), x, y, w, h);
    };
    const std::vector<Line> table{
        line("Contacts", 0.1217, 0.8684, 0.3088, 0.0523),    line("ops.desk@kestrel-", 0.3595, 0.7945, 0.2614, 0.0271),
        line("+44 20 7946", 0.6446, 0.7945, 0.1748, 0.0271), line("freight.co.uk", 0.3578, 0.7642, 0.1732, 0.0284),
        line("0958", 0.6446, 0.7642, 0.0678, 0.0284),        line("GB29 NWBK 6016", 0.3595, 0.7326, 0.2623, 0.0271),
        line("Weekdays", 0.6438, 0.7326, 0.1462, 0.0271),    line("1331 9268 19", 0.3603, 0.7033, 0.1912, 0.0284),
        line("only", 0.6446, 0.7033, 0.0572, 0.0284),        line("Operations", 0.1225, 0.7790, 0.1536, 0.0271),
        line("Bank account", 0.1234, 0.7185, 0.1904, 0.0251)};
    const struct {
        const char *name, *page;
        QStringList covered;
        std::vector<Line> lines = {};
    } cases[] = {
        {"a printed table wraps an address, a telephone number and an account number in its cells",
         nullptr,
         {"ops.desk@kestrel-", "freight.co.uk", "+44 20 7946", "0958", "GB29 NWBK 6016", "6016", "1331 9268 19"},
         table},
        {"a cell set at the top wraps an address",
         "Notes      ops.desk@kestrel-  Open\n"
         "           freight.co.uk      daily",
         {"ops.desk@kestrel-", "freight.co.uk"}},
        {"a column of telephone numbers beside their names",
         "Anna     030 1234 5678\nBen      030 1234 5679",
         {"030 1234 5678", "030 1234 5679"}},
        {"a telephone number over more digits than a number has",
         "Phone    +44 20 7946\nFax      1234 5678 9012",
         {"+44 20 7946"}},
        {"a column of short items beside their names", "Anna     ann@exam\nBen      ple.com"},
        {"a terminal's row ends in the number's first group",
         "Balance of the account in euro, as of today\nPayment taken from card                4111\n"
         "1111 1111 1111 yesterday",
         {"4111", "1111 1111 1111"}},
        {"a page wraps a number at a blank",
         "Please charge the card we hold, 4111\n1111 1111 1111. Thanks",
         {"4111", "1111 1111 1111."}},
        {"a page breaks a token inside a word",
         "Cookie: session=eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJ1c2Vy\nIjoibWFyYSJ9.Wq3Rv8LmT2xYp9NcKd4HsE for the",
         {"eyJ0eXAiOiJKV1QiLCJhbGciOiJIUzI1NiJ9.eyJ1c2Vy", "IjoibWFyYSJ9.Wq3Rv8LmT2xYp9NcKd4HsE"}},
        {"a page wraps before an address",
         "Questions? Write an e-mail to\nann@example.com and we answer\nthe same day, on weekdays and on Saturday",
         {"ann@example.com"}},
        {"a page wraps before an address in a table's cell, with cells on both sides",
         "Contact                   Write to ops.desk@kestrel-        Notes here\n"
         "Support                   freight.co.uk any time",
         {"ops.desk@kestrel-", "freight.co.uk"}},
        {"a phone number wraps in the last cell",
         "Contact           Phone us on +44 20 7946\n"
         "Support           0958 on weekdays",
         {"+44 20 7946", "0958"}},
        {"a ten-digit phone number wraps in the last cell",
         "Contact           Call +49 30 123\n"
         "Support           456 at nine",
         {"+49 30 123", "456"}},
        {"a terminal wraps a key standing far right of its name",
         "STRIPE_SECRET=                                   sk_live_7Hk\n8LgNNJ14GCeqZ8F3XIHqA\n\nLoaded the settings "
         "from the file in the home folder, all ok\nSTRIPE_PUBLIC=none",
         {"sk_live_7Hk", "8LgNNJ14GCeqZ8F3XIHqA"}},
        {"a terminal wraps an address and a card standing far right of their names",
         "Contact                                   jona\ns.abcd@northwind.com for invoices\n"
         "Company card                           5480-67\n31-3362-0597 limit 500",
         {"jona", "s.abcd@northwind.com", "5480-67", "31-3362-0597"}},
        {"a terminal wraps a token whose next row starts with an f read as a pound sign",
         "session                                          af99037\n\u00a30477b41307c7b5e1fe53eccb93fcb9e7 "
         "expires\n\nLoaded the settings from the file in the home folder, al",
         {"af99037", "\u00a30477b41307c7b5e1fe53eccb93fcb9e7"}},
        {"a terminal wraps a phone number inside its group and a key after a piece of it",
         "or from home                                   025 1\n622 9906 at weekends\nLoaded the settings from the "
         "file in the home folder\nSTRIPE_RESTRICTED=                        rk_ live A\nQHYA1bpTXySw2NHQDQg",
         {"025 1", "622 9906", "rk_ live A", "QHYA1bpTXySw2NHQDQg"}},
        {"a terminal's wrap whose next row lost its first letter to the reading",
         "AWS_ACCESS_KEY_ID=                       AKIAPASHMQA\n JOYCQ7LF\nLoaded the settings from the file in the "
         "home folder",
         {"AKIAPASHMQA", "JOYCQ7LF"}},
        {"a terminal's wrap whose next row starts with a speck read as a quote",
         "AWS_ACCESS_KEY_ID=                       AKIAPASHMQA\n\u2018MJOYCQ7LF\nLoaded the settings from the file in "
         "the "
         "home folder",
         {"AKIAPASHMQA", "\u2018MJOYCQ7LF"}},
        {"a terminal's wrap whose halves were both misread too badly to be one key",
         "AWS_ACCESS_KEY_ID=                                    AKT\n'1OS2KZQ643ZHXFXQD\n"
         "Loaded the settings from the file in the home folder, ok.",
         {"AKT", "'1OS2KZQ643ZHXFXQD"}},
        {"a terminal's wrap whose key lost its underscore at the edge to the reading",
         "STRIPE_RESTRICTED=                                    rk\nlive_ZLb9v7S4KDShFCqVTpbo\n"
         "Loaded the settings from the file in the home folder, "
         "ok.\nGITHUB_TOKEN=ghp_IjTLz0YzKp9nSiskCqmi6PN3Lm1LhW6G7douxxxx",
         {"rk", "live_ZLb9v7S4KDShFCqVTpbo", "ghp_IjTLz0YzKp9nSiskCqmi6PN3Lm1LhW6G7douxxxx"}},
        {"a terminal wraps a key whose underscore at the edge read as a blank",
         "STRIPE_RESTRICTED=                                  rk li\nve uVjPw8fZqW6TivYzrRGF\n"
         "Loaded the settings from the file in the home folder, ok.",
         {"rk li", "ve uVjPw8fZqW6TivYzrRGF"}},
        {"a terminal wraps a key whose next row reads apart past a made-up letter",
         "OAUTH_TOKEN=                                              gh\no_Bz0GxaZVaMHfW3Af j vxRu6GdP65w1Yrc\nLoaded "
         "the settings from the file in the home folder, all ok",
         {"gh", "o_Bz0GxaZVaMHfW3Af j vxRu6GdP65w1Yrc"}},
        {"a terminal wraps a key whose next row reads a mark for one of its characters",
         "STRIPE_SECRET=                                        sk_liv\n2_H51m@9PD2yk5Ih6RJwiDITpR\nLoaded the "
         "settings from the file in the home folder, all ok",
         {"sk_liv", "2_H51m@9PD2yk5Ih6RJwiDITpR"}},
        {"a terminal wraps a token the words after which stay",
         "session                                             a8f99037\n0477b41307c7b5e1fe53ecc expires today\nLoaded "
         "the settings from the file in the home folder, all ok",
         {"a8f99037", "0477b41307c7b5e1fe53ecc"}},
        {"a terminal wraps an address at its at sign, the sign read as a letter",
         "Contact                                            ops.eadfa\nmail.example.org for invoices\nLoaded the "
         "settings from the file in the home folder, all ok",
         {"ops.eadfa", "mail.example.org"}},
        {"a terminal wraps a token whose next row opens with a mark for its first letter",
         "session                                              2F03904\n#98583a8eb6142531ed13b8F7Fe286596 "
         "expires\nLoaded the settings from the file in the home folder, all ok",
         {"2F03904", "#98583a8eb6142531ed13b8F7Fe286596", "98583a8eb6142531ed13b8F7Fe286596"}},
        {"a terminal wraps a sentence before a site's name",
         "Please read the notes on the site at the             website\nexample.com before you start\nLoaded the "
         "settings from the file in the home folder, all ok",
         {}},
        {"a terminal wraps a key whose next row opens with an angle bracket for its first letter",
         "STRIPE_RESTRICTED=                                  rk_live_\n<\u00a5xi9tS1\u00a518HKRB?72t2n\nLoaded the "
         "settings from the file in the home folder, all ok",
         {"rk_live_", "<\u00a5xi9tS1\u00a518HKRB?72t2n"}},
        {"a terminal wraps an address under a title bar reaching a cell further right",
         "                                                         x\nContact                                          "
         "  jonas.\n"
         "tqgc@acme-labs.com for invoices\nSTRIPE_SECRET=                           sk_live_1bCxhHf1\n"
         "pJObWwL3dz6fKqLB",
         {"jonas.", "tqgc@acme-labs.com", "sk_live_1bCxhHf1", "pJObWwL3dz6fKqLB"}},
        {"keys as long as each other, a row each: the labels of the rows below are no wrap's rest",
         "STRIPE_SECRET=sk_live_4eC39HqLyjWDarjtT1zdp7dc\nSTRIPE_PUBLIC=pk_test_TYooMQauvdEDq54NiTphI7jx\n"
         "STRIPE_RESTRICTED=rk_live_Bz0GxaZVaMHfW3AfvxRu\nLoaded the settings from the file in the home folder, ok",
         {"sk_live_4eC39HqLyjWDarjtT1zdp7dc", "pk_test_TYooMQauvdEDq54NiTphI7jx", "rk_live_Bz0GxaZVaMHfW3AfvxRu"}},
        {"a web token ends the widest row, a link opens the next: no wrap runs the token into its scheme",
         "Bearer eyJhbGciOiJIUzI1NiJ9.eyJ7Hk2LmQ9xZr2Tn7Vb.Wq3Rv8LmT2xYp9NcKd4HsE-1Ab_cdx\n"
         "https://accounts.example.com/reset?token=a8Fk3LmQ9xZr2Tn7Vb1Wc5Yd0Pe4Gh6J",
         {"eyJhbGciOiJIUzI1NiJ9.eyJ7Hk2LmQ9xZr2Tn7Vb.Wq3Rv8LmT2xYp9NcKd4HsE-1Ab_cdx",
          "a8Fk3LmQ9xZr2Tn7Vb1Wc5Yd0Pe4Gh6J"}},
        {"a web token read apart ends the widest row, a link read with a blank after its colon opens the next",
         "Bearer eyJhbGci0iJIUzI1NiJ9.eyJGjtR2FcTpx7VV7D1d. szm9rKS8IO2AAct rYodyZsKRuwWP\n"
         "https: //accounts.example.com/reset ?token=3q2Xo09acoel16110jpQobvigtpBAr6ME1",
         {"eyJhbGci0iJIUzI1NiJ9.eyJGjtR2FcTpx7VV7D1d. szm9rKS8IO2AAct rYodyZsKRuwWP",
          "3q2Xo09acoel16110jpQobvigtpBAr6ME1"}},
        {"a hollow cursor read as a zero under the widest row, a link's token at its end",
         "https://accounts.example.com/reset?token=DaSWiM8AFZteCHpCKYsSp3BL7c3wnC4R\n0",
         {"DaSWiM8AFZteCHpCKYsSp3BL7c3wnC4R"}},
        {"a terminal's wrap falls inside an address",
         "Send the report to ann@exam\nple.com before noon",
         {"ann@exam", "ple.com"}},
        {"a key ends the widest row, a path from the system's folders opens the next",
         "export STRIPE_KEY=sk_live_4eC39HqLyjWDarjtT1zdp7dcAbCdEfGhXy\n/usr/local/bin/stripe listen",
         {"sk_live_4eC39HqLyjWDarjtT1zdp7dcAbCdEfGhXy"}},
        {"a label's colon before an address stays readable",
         "Contact the owner for a new deploy key: ops.team+keys@example.org ok\nand more",
         {"ops.team+keys@example.org"}},
        {"a card number on a short line",
         "Card on file 4111\n1111 1111 1111 will be charged",
         {"4111", "1111 1111 1111"}},
        {"a terminal breaks a card number inside a group",
         "Balance of the account in euro, as of today, for the holder\nCharged to 4012 8888 88\n88 1881 on Monday",
         {"4012 8888 88", "88 1881"}},
        {"an account number on a short line",
         "IBAN of the account holder for all transfers in euro\nPay to DE89 3704 0044\n0532 0130 00 by Friday",
         {"DE89 3704 0044", "3704 0044", "0044", "0532 0130 00"}},
        {"a right-aligned line above a token is no wrap",
         "Account                                Reset\na8Fk3LmQ9xZr2Tn7Vb1Wc5Yd0Pe4Gh6J is yours",
         {"a8Fk3LmQ9xZr2Tn7Vb1Wc5Yd0Pe4Gh6J"}},
        {"the next row's first word would have fitted: a line's own end",
         "ID 4111\n1111 1111 1112 ok, and a longer row"},
        {"digits that fail the card's check", "Card on file 4111\n1111 1111 1112 will be charged"},
        {"the next row is indented", "Please charge the card we hold, 4111\n        1111 1111 1111. Thanks"},
        {"the number is not last on its row", "Total 4111                    Notes\n1111 1111 1111 ok"},
        {"a column of numbers", "12345678\n87654321\n11223344"},
        {"two rows apart", "Please charge the card we hold, 4111\n\n1111 1111 1111. Thanks"},
    };
    for (const auto& c : cases)
        expectCovered(c.page ? laidOut(QString::fromUtf8(c.page)) : c.lines, c.covered, c.name);
}

TEST(Redaction, AnAddressPartedOnItsRowIsCoveredWhole) {
    // A row as read: the pieces of an address apart where the reading lost letters between them, and the words that
    // must stay readable.
    const struct {
        const char* page;
        QStringList pieces, readable;
    } cases[] = {
        {"Contact mj@a   e-labs.io for invoices", {"mj@a", "e-labs.io"}, {"Contact", "for"}},
        {"Contact mj   @acme-labs.io for invoices", {"mj", "@acme-labs.io"}, {"Contact", "for"}},
        {"Contact jonas.  tqgc@acme-labs.com for invoices", {"jonas.", "tqgc@acme-labs.com"}, {"Contact", "for"}},
        {"Contact   ann@example.com   for invoices", {}, {"Contact", "for"}},
        {"user@host   ~/notes.txt", {}, {"user@host", "~/notes.txt"}},
    };
    for (const auto& c : cases) {
        const std::vector<Line> lines = laidOut(QString::fromUtf8(c.page));
        const std::vector<QRectF> found = sensitiveFindings(lines);
        const auto boxOf = [&](const QString& word) {
            for (const Line& line : lines)
                if (const qsizetype at = line.text.indexOf(word); at >= 0)
                    return *line.candidate->boundingBox(at, word.size());
            return QRectF();
        };
        if (!c.pieces.isEmpty()) {
            const QRectF whole = unionOf(boxOf(c.pieces.front()), boxOf(c.pieces.back()));
            EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const QRectF& box) {
                return box.adjusted(-1e-6, -1e-6, 1e-6, 1e-6).contains(whole);
            })) << c.page;
        }
        for (const QString& word : c.readable)
            for (const QRectF& box : found)
                EXPECT_FALSE(box.intersects(boxOf(word).adjusted(1e-4, 0, -1e-4, 0)))
                    << c.page << ": " << word.toStdString();
    }
}

TEST(Redaction, TheHeadOfAWrappedSecretIsCoveredWhereItsRestIsPainted) {
    // A terminal's rows, the rest of a secret painted at the start of a row: what the row before leaves at the right
    // edge is covered with it, a word of a sentence running on to the edge is not.
    const struct {
        const char *page, *painted;
        QStringList heads;
        bool doubtful = false;
        // Where each character of the line as long stands, in cells from its start, where the reading crowded
        // made-up letters into its cells so that the line tells no pitch of its own; evenly spread where empty.
        std::vector<double> crowded = {};
    } cases[] = {
        {"session               c32hWaai20d\n#d4b522a03ec42942dc0B0dd expires\nSLACK_BOT=xoxb-2207-9679-CHR",
         "#d4b522a03ec42942dc0B0dd",
         {"c32hWaai20d"}},
        {"session               Vkm?pl3989d\n#d4b522a03ec42942dc0B0dd expires\nSLACK_BOT=xoxb-2207-9679-CHR",
         "#d4b522a03ec42942dc0B0dd",
         {"Vkm?pl3989d"}},
        // Its last characters boxed already with the rest, its first ones not.
        {"session               Vkm?pl3989d\n#d4b522a03ec42942dc0B0dd expires\nSLACK_BOT=xoxb-2207-9679-CHR",
         "pl3989d\n#d4b522a03ec42942dc0B0dd",
         {"Vkm?pl3989d"}},
        {"Contact                       mir\na.yaqu@acme-labs.co.uk invoices\nPay 5248 4030 9388 3277 on file.",
         "a.yaqu@acme-labs.co.uk",
         {"mir"}},
        {"https://accounts.example.com/reset?token=JAAr\nru4CDETALBDESNHg199weGColtMSE\nBearer "
         "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhZG1pb",
         "ru4CDETALBDESNHg199weGColtMSE",
         {"JAAr"}},
        {"please write to our billing team at the\nann@example.com address by Friday\nthanks and regards, the team",
         "ann@example.com",
         {}},
        {"Card                        511548\n4738542932 on file\nBackup card 5248 4030 9388 3277 ok",
         "4738542932",
         {"511548"}},
        // A made-up letter between two cells, and a blank with no cell of its own: the rows' pitch tells it.
        {"session               VkEm? pl13989d\n#d4b522a03ec42942dc0B0dd expires\nSLACK_BOT=xoxb-2207-9679-CHR",
         "#d4b522a03ec42942dc0B0dd",
         {"VkEm? pl13989d"},
         false,
         {0, 1, 1.5, 2, 3, 3.5, 4, 5, 5.5, 6, 7, 8, 9, 10}},
        // Read too badly to tell, said.
        {"Contact                      yv-\u2014\na.yaqu@acme-labs.co.uk invoices\nPay 5248 4030 9388 3277 on file.",
         "a.yaqu@acme-labs.co.uk",
         {},
         true},
        // A label away from the edge.
        {"Company card\n1-8640-1558 limit 500\nRing +46 70 278 15 69 after nine\nor from home 048 8141 9176 at 9.",
         "1-8640-1558",
         {}},
    };
    for (const auto& c : cases) {
        std::vector<Line> lines = laidOut(QString::fromUtf8(c.page));
        if (!c.crowded.empty()) {
            Line& last = *std::find_if(lines.begin(), lines.end(),
                                       [&](const Line& l) { return size_t(l.text.size()) == c.crowded.size(); });
            std::vector<QRectF> units;
            for (qsizetype i = 0; i < last.text.size(); ++i)
                units.push_back(last.text[i].isSpace() ? QRectF()
                                                       : QRectF(last.box.x() + 0.006 * c.crowded[size_t(i)],
                                                                last.box.y(), 0.0048, last.box.height()));
            last.box.setWidth(0.006 * c.crowded.back() + 0.0048);
            last.candidate = std::make_shared<const Candidate>(last.text, units);
        }
        // The pieces painted, one a line.
        const QStringList painted = QString::fromUtf8(c.painted).split(u'\n');
        std::vector<QRectF> boxes;
        for (const QString& piece : painted)
            for (const Line& line : lines)
                if (const qsizetype at = line.text.indexOf(piece); at >= 0)
                    boxes.push_back(*line.candidate->boundingBox(at, piece.size()));
        ASSERT_EQ(boxes.size(), size_t(painted.size())) << c.page;
        QStringList heads;
        bool doubtful = false;
        // The characters whose middles the head holds.
        for (const QRectF& head : wrappedHeads(lines, boxes, &doubtful))
            for (const Line& line : lines) {
                qsizetype first = -1, last = -1;
                for (qsizetype i = 0; i < line.text.size(); ++i)
                    if (const auto box = line.candidate->boundingBox(i, 1); box && head.contains(box->center()))
                        last = i, first = first < 0 ? i : first;
                if (first >= 0)
                    heads << line.text.mid(first, last - first + 1);
            }
        EXPECT_EQ(heads, c.heads) << c.page;
        EXPECT_EQ(doubtful, c.doubtful) << c.page;
    }
}

TEST(Redaction, WhatStillReadsAfterPaintingIsCoveredToo) {
    // Each read gives the lines listed for it: the key (rows 300 to 320 of 400) reads only once the address is
    // painted, or reads every time.
    const QImage original = checkerboard(QSize(600, 400));
    const Line address = makeLine(QStringLiteral("ann@example.com"), 0.1, 0.8, 0.3, 0.05);
    const Line key = makeLine(QStringLiteral("sk_live_abcdefghijkl"), 0.1, 0.2, 0.4, 0.05);
    struct Case {
        std::vector<std::vector<Line>> readings;
        int reads;
        size_t boxes;
    };
    const Case cases[] = {{{{}}, 1, 0},
                          {{{address, key}, {}}, 2, 2},
                          {{{address}, {key}, {}}, 3, 2},
                          {{{address}, {key}, {key}, {key}}, 3, 3}};
    for (const Case& c : cases) {
        int reads = 0;
        const Redaction r = redactReading(
            original, [&](const QImage&) { return c.readings[std::min(size_t(reads++), c.readings.size() - 1)]; });
        EXPECT_EQ(reads, c.reads);
        EXPECT_EQ(r.boxes.size(), c.boxes);
        EXPECT_EQ(qGray(r.image.pixel(200, 310)) == 20, c.boxes > 0) << "the key";
        // What the card paints from the boxes is what was painted here.
        EXPECT_LE(largestDifference(paintBoxes(original, r.boxes), r.image), 1);
    }
}

TEST(Redaction, EachSecretIsBoxedWhereverAReadingFoundMoreOfIt) {
    // A terminal of 8 by 13 pixel cells on a picture of 1000 by 500: a line's text from the given cell on.
    const auto row = [](const char* text, int cell, double y) {
        const QString line = QString::fromUtf8(text);
        return makeLine(line, 0.004 + cell * 0.008, y, double(line.size()) * 0.008, 0.026);
    };
    const Line iban = row("IBAN DE89 3704 0044 0532 0130 00 (Berlin)", 0, 0.9),
               token = row("Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJvcHMifQ.kZx2Qp7S_fA-1bN3vT9wYcE4dR8uH0jLmK", 0, 0.8);
    const struct {
        const char* name;
        std::vector<std::vector<Line>> readings;
        QStringList lines;
    } cases[] = {
        {"the check digits read as letters: only the groups after them match, as a card number",
         {{row("IBAN DEBS 3704 0044 0532 0130 00 (Berlin)", 0, 0.9)}, {iban}},
         {"IBAN DEBS 3704 0044 0532 0130 00 (Berlin)", iban.text}},
        {"a token's letters before a gap lost their boxes, the token read in two",
         {{row("Bearer eyJhbGciOiJIUzI1NiJ9.eyJzd", 0, 0.8),
           row("JvcHMifQ.kZx2Qp7S_fA-1bN3vT9wYcE4dR8uH0jLmK", 39, 0.8)},
          {token}},
         {"Bearer eyJhbGciOiJIUzI1NiJ9.eyJzd", "JvcHMifQ.kZx2Qp7S_fA-1bN3vT9wYcE4dR8uH0jLmK", token.text}},
        {"a secret found nowhere before", {{iban}, {token}}, {iban.text, token.text}},
        {"the same secrets boxed a cell short, or read a little apart",
         {{iban, token},
          {row("IBAN DE89 3704 0044 0532 0130 0", 0, 0.9), row("IBAN DE89 3704 0044 0532 0130 00 (Berlin)", 0, 0.9)},
          {row("eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJvcHMifQ.kZx2Qp7S_fA-1bN3vT9wYcE4dR8uH0jLmK", 7, 0.802)}},
         {iban.text, token.text}},
        {"no reading", {}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textsOf(linesOfReadings(c.readings, QSize(1000, 500))), c.lines) << c.name;
}

TEST(Redaction, BoxesGrowByMarginsOfThePictureHeight) {
    struct Case {
        QSize picture;
        QRectF pixels;
        QSizeF grown;
    };
    const Case cases[] = {
        {{1000, 1000}, {100, 100, 10, 20}, {16, 28}},
        {{500, 100}, {100, 50, 4, 4}, {4.6, 4.8}},
    };
    for (const Case& c : cases) {
        const QSizeF size = c.picture;
        const QRectF normal(c.pixels.x() / size.width(), c.pixels.y() / size.height(), c.pixels.width() / size.width(),
                            c.pixels.height() / size.height());
        const QRectF grown = grownBox(normal, c.picture);
        EXPECT_NEAR(grown.width(), c.grown.width(), 1e-9);
        EXPECT_NEAR(grown.height(), c.grown.height(), 1e-9);
        EXPECT_NEAR(grown.center().x(), c.pixels.center().x(), 1e-9);
    }
}

TEST(Redaction, PaintingAgainReproducesTheRedactedPicture) {
    const QImage original = checkerboard(QSize(300, 200));
    const std::vector<QRectF> findings{{0.1, 0.1, 0.2, 0.05}, {0.5, 0.8, 0.3, 0.1}};
    const Redaction redacted = redactFindings(original, findings);
    ASSERT_EQ(redacted.boxes.size(), 2u);
    const QImage again = paintBoxes(original, redacted.boxes);
    EXPECT_LE(largestDifference(again, redacted.image), 1);
    // A box near the bottom (origin lower left) darkens the bottom of the picture, not the top.
    EXPECT_EQ(qGray(redacted.image.pixel(60, 200 - 25)), 20);
    EXPECT_NE(qGray(redacted.image.pixel(60, 25)), 20);

    const Redaction nothing = redactFindings(original, {});
    EXPECT_TRUE(nothing.boxes.empty());
    EXPECT_EQ(nothing.image.cacheKey(), original.cacheKey());
    const QImage plain = paintBoxes(original, {});
    EXPECT_NE(plain.cacheKey(), original.cacheKey());
    EXPECT_EQ(plain.convertToFormat(QImage::Format_RGB32), original);
}

TEST(Redaction, BackwardBoxesCoverWhatTheySpan) {
    const QImage original = checkerboard(QSize(200, 100));
    const QImage forward = paintBoxes(original, {{0.2, 0.3, 0.4, 0.5}});
    const QImage backward = paintBoxes(original, {{0.6, 0.8, -0.4, -0.5}});
    EXPECT_EQ(qGray(backward.pixel(80, 50)), 20);
    EXPECT_LE(largestDifference(forward, backward), 1);
}

TEST(Redaction, EmptyPicturesCannotBeDrawn) {
    for (auto draw : {+[] { paintBoxes(QImage(), {}); }, +[] { redactFindings(QImage(), {{0, 0, 1, 1}}); }}) {
        try {
            draw();
            ADD_FAILURE() << "no error";
        } catch (const ConvertError& error) {
            EXPECT_EQ(error.message, QStringLiteral("Can't draw"));
        }
    }
}

TEST(Redaction, CandidateBoxesOnlyForWholeCharacters) {
    const Line line = makeLine(QString::fromUtf8("ab \xF0\x9F\x98\x80 cd"), 0, 0, 0.7, 0.1);
    struct Case {
        qsizetype start, length;
        bool boxed;
    };
    const Case cases[] = {{0, 2, true}, {2, 1, false}, {3, 2, true},   {3, 1, false}, {4, 2, false},
                          {6, 2, true}, {6, 3, false}, {-1, 2, false}, {0, 0, false}};
    for (const Case& c : cases)
        EXPECT_EQ(line.candidate->boundingBox(c.start, c.length).has_value(), c.boxed) << c.start << "+" << c.length;
}

TEST(WordBoxes, OneListPerLineInPixelsFromTheLowerLeft) {
    const auto boxes = wordBoxes({makeLine("Hello, world!", 0.1, 0.2, 0.3, 0.05), makeLine("    ", 0.1, 0.5, 0.3, 0.05),
                                  makeLine("x", 0.1, 0.2, 0.3, 0.05)},
                                 QSize(2000, 1000));
    ASSERT_EQ(boxes.size(), 2u);
    ASSERT_EQ(boxes[0].size(), 2u);
    EXPECT_NEAR(boxes[0][0].x(), 200, 1e-6);
    EXPECT_NEAR(boxes[0][0].y(), 200, 1e-6);
    EXPECT_NEAR(boxes[0][0].height(), 50, 1e-6);
    EXPECT_NEAR(boxes[0][1].right(), 800, 1e-6);
    EXPECT_NEAR(boxes[1][0].width(), 600, 1e-6);
}

TEST(SuggestedName, ChoosesTheHighestOfTheThreeTallestLines) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
        std::optional<QString> suggested;
    };
    const Case cases[] = {
        {"title over body",
         {makeLine("body text here", 0.1, 0.5, 0.5, 0.02), makeLine("The Title", 0.1, 0.8, 0.5, 0.05)},
         QStringLiteral("The Title")},
        {"three equal lines",
         {makeLine("low", 0.1, 0.2, 0.5, 0.03), makeLine("high", 0.1, 0.8, 0.5, 0.03),
          makeLine("mid", 0.1, 0.5, 0.5, 0.03)},
         QStringLiteral("high")},
        {"fourth tallest never chosen",
         {makeLine("one", 0.1, 0.1, 0.5, 0.06), makeLine("two", 0.1, 0.2, 0.5, 0.05),
          makeLine("three", 0.1, 0.3, 0.5, 0.04), makeLine("fourth", 0.1, 0.9, 0.5, 0.03)},
         QStringLiteral("three")},
        {"too short", {makeLine("OK", 0.1, 0.5, 0.1, 0.05)}, std::nullopt},
        {"only punctuation", {makeLine("-- ... --", 0.1, 0.5, 0.1, 0.05)}, std::nullopt},
        {"nothing", {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(suggestedName(c.lines), c.suggested) << c.name;
}

TEST(SuggestedName, CleansForAFileName) {
    struct Case {
        QString text;
        std::optional<QString> name;
    };
    const QString sixty = QStringLiteral("x").repeated(47) + u' ' + QStringLiteral("y").repeated(12);
    const Case cases[] = {
        {QStringLiteral("Report: Q3/Q4 results"), QStringLiteral("Report- Q3-Q4 results")},
        {QStringLiteral("Minutes."), QStringLiteral("Minutes")},
        {QStringLiteral("-- Agenda --"), QStringLiteral("Agenda")},
        {QStringLiteral("a\\b\t\t c"), QStringLiteral("a-b c")},
        {sixty, sixty.left(47)},
        {QStringLiteral("x").repeated(47) + QStringLiteral(".yz"), QStringLiteral("x").repeated(47) + u'.'},
        {QStringLiteral(" \t "), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cleanedName(c.text), c.name) << c.text.toStdString();
}
