#include "text/TextVision.h"
#include "text/OcrEngine.h"
#include "text/SyntheticLines.h"
#include "text/TextCorpus.h"
#include "text/TextFixtures.h"
#include "text/TextLayout.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <random>

using namespace TextFixtures;

namespace {

const QColor ink(25, 25, 25);

// Two paragraphs side by side with a wide gutter; the text they should read as. With a panel
// colour the left half is a panel of that colour with light text.
Screen twoColumns(QColor ground, QColor colour, QColor panel = QColor()) {
    Canvas canvas(QSize(1400, 420), ground);
    if (panel.isValid()) {
        QImage fill(QSize(700, 420), QImage::Format_RGB32);
        fill.fill(panel);
        canvas.image(QRect(0, 0, 700, 420), fill);
    }
    const QColor leftColour = panel.isValid() ? QColor(230, 230, 230) : colour;
    const QString left = canvas.paragraph(QRect(40, 40, 520, 360), prose(45, 3), inter(18), leftColour, 6).join(u' ');
    const QString right = canvas.paragraph(QRect(840, 40, 520, 360), prose(45, 4), inter(18), colour, 6).join(u' ');
    return {canvas.picture, left + QStringLiteral("\n\n") + right};
}

// Whether every pixel of ink that the original shows in the area is painted over.
bool inkCovered(const QImage& original, const QImage& painted, const QRect& area) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(original.pixel(x, y)) < 160 && qGray(painted.pixel(x, y)) > 30)
                return false;
    return true;
}

// A terminal as a capture of its window holds it: a frame, and over the first line a title bar shaded in steps
// (a window manager's default theme), a rule under it in row 19, the window's icon and three buttons.
QImage framedTerminal(const QFont& font) {
    Canvas canvas(QSize(1266, 257), Qt::white);
    QPainter painter(&canvas.picture);
    const QRgb shades[] = {0xeae9e8, 0xe9e8e7, 0xe8e7e6, 0xe7e6e5, 0xe6e5e3, 0xe5e4e2, 0xe4e3e1, 0xe2e1df, 0xdedcda,
                           0xdddbd9, 0xdcdad8, 0xdbd9d7, 0xdad8d6, 0xd9d7d5, 0xd8d6d4, 0xd7d5d3, 0xd2d0ce, 0x96999d};
    for (int i = 0; i < int(std::size(shades)); ++i)
        painter.fillRect(QRect(1, 2 + i, 1264, 1), QColor(shades[i]));
    painter.setPen(QPen(QColor(40, 40, 110), 3));
    painter.drawLine(6, 4, 17, 15);
    painter.drawLine(17, 4, 6, 15);
    painter.setPen(QColor(70, 70, 70));
    for (int x : {1218, 1234, 1250})
        painter.drawRect(x, 4, 12, 12);
    painter.setPen(QColor(88, 90, 93));
    painter.drawRect(0, 0, 1265, 256);
    painter.end();
    canvas.line(605, 4, QStringLiteral("terminal"), TextCorpus::font(TextCorpus::Face::Sans, 10, QFont::Bold),
                QColor(90, 90, 90));
    canvas.line(3, 21, QStringLiteral("Contact billing.team@example-corp.com for invoices"), font, Qt::black);
    canvas.line(3, 40, QStringLiteral("Server: api.internal.example-corp.com port 8443"), font, Qt::black);
    return canvas.picture;
}

} // namespace

class TextVisionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(registerInter()) << "Inter is not installed"; }
};

TEST_F(TextVisionTest, ReadsColumnsInReadingOrderInLightAndDarkMode) {
    struct Case {
        const char* name;
        QColor ground, colour, panel;
        int turn = 0; // shown turned clockwise, as a page shown sideways
    };
    const Case cases[] = {
        {"light", QColor(255, 255, 255), ink, QColor()},
        {"dark", QColor(30, 31, 34), QColor(220, 220, 220), QColor()},
        {"dark panel beside light page", QColor(255, 255, 255), ink, QColor(40, 42, 48)},
        {"light, turned a quarter right", QColor(255, 255, 255), ink, QColor(), 90},
        {"light, turned a quarter left", QColor(255, 255, 255), ink, QColor(), 270},
    };
    for (const Case& c : cases) {
        const Screen screen = twoColumns(c.ground, c.colour, c.panel);
        const QString text = TextVision::text(screen.image.transformed(QTransform().rotate(c.turn)));
        EXPECT_LT(characterErrorRate(screen.text, text), 0.02) << c.name << "\n" << text.toStdString();
        EXPECT_EQ(text.count(QStringLiteral("\n\n")), 1) << c.name;
    }
}

TEST_F(TextVisionTest, ReadsSmallGreyLabels) {
    Canvas canvas(QSize(420, 240), QColor(250, 250, 250));
    const QStringList labels{"Downloads",  "Shared folders", "Recent files", "Screenshots",
                             "Team space", "Printing queue", "Backups"};
    int y = 16;
    for (const QString& label : labels) {
        canvas.line(20, y, label, inter(11), QColor(135, 135, 135));
        y += 30;
    }
    const QString text = TextVision::text(canvas.picture);
    for (const QString& label : labels)
        EXPECT_TRUE(text.contains(label)) << label.toStdString() << " in\n" << text.toStdString();
}

TEST_F(TextVisionTest, BandCutsThroughLinesDoNotChangeTheResult) {
    Canvas canvas(QSize(1000, 760), Qt::white);
    const QStringList lines = canvas.paragraph(QRect(30, 20, 940, 720), prose(400, 9), inter(16), ink, 6);
    ASSERT_GT(lines.size(), 20);
    const auto whole = TextVision::recognise(canvas.picture, {.bands = 1});
    const int pitch = QFontMetrics(inter(16)).height() + 6;
    // Through the middle of the 5th, 12th and 19th lines.
    const std::vector<int> cuts{20 + 4 * pitch + pitch / 2, 20 + 11 * pitch + pitch / 2, 20 + 18 * pitch + pitch / 2};
    const auto banded = TextVision::recognise(canvas.picture, {.cuts = cuts});
    EXPECT_EQ(banded.size(), whole.size());
    EXPECT_EQ(TextVision::fullText(banded), TextVision::fullText(whole));
    EXPECT_LT(characterErrorRate(lines.join(u' '), TextVision::fullText(banded)), 0.01);
}

TEST_F(TextVisionTest, FindsQrCodePayloadsOnceEach) {
    Canvas canvas(QSize(900, 300), Qt::white);
    canvas.line(20, 20, QStringLiteral("Scan to join"), inter(20), ink);
    const QString link = QStringLiteral("https://example.com/join?id=42");
    canvas.image(QRect(20, 70, 200, 200), qrCode(link, 200));
    canvas.image(QRect(260, 70, 200, 200), qrCode(QStringLiteral("B"), 200));
    canvas.image(QRect(500, 70, 200, 200), qrCode(link, 200));
    EXPECT_EQ(TextVision::codes(canvas.picture), (QStringList{link, QStringLiteral("B")}));
    EXPECT_TRUE(TextVision::codes(QImage()).isEmpty());
    Canvas blank(QSize(300, 200), Qt::white);
    EXPECT_TRUE(TextVision::codes(blank.picture).isEmpty());
}

TEST_F(TextVisionTest, EverySensitiveItemIsCoveredInThePaintedPicture) {
    Canvas canvas(QSize(900, 400), Qt::white);
    const QFont font = inter(20);
    QFont cell(QStringLiteral("Liberation Sans"));
    cell.setPixelSize(15);
    struct Item {
        QString line, secret;
        int y, x = 30;
        const QFont* font = nullptr;
    };
    const Item items[] = {
        {QStringLiteral("Write to jane.doe@example.com today"), QStringLiteral("jane.doe@example.com"), 20},
        {QStringLiteral("Card 4111 1111 1111 1111 expires soon"), QStringLiteral("4111 1111 1111 1111"), 80},
        {QStringLiteral("Billing: accounts@pictolarium.org"), QStringLiteral("accounts@pictolarium.org"), 140},
        {QStringLiteral("Backup card 5500-0000-0000-0004"), QStringLiteral("5500-0000-0000-0004"), 200},
        // A printed table whose cells wrap their lines: each cell's continuation starts at the cell's own left.
        {QStringLiteral("Write to ops.desk@kestrel-"), QStringLiteral("ops.desk@kestrel-"), 260, 160, &cell},
        {QStringLiteral("freight.co.uk any time"), QStringLiteral("freight.co.uk"), 282, 160, &cell},
        {QStringLiteral("Phone us on +44 20 7946"), QStringLiteral("+44 20 7946"), 260, 430, &cell},
        {QStringLiteral("0958 on weekdays"), QStringLiteral("0958"), 282, 430, &cell},
        {QStringLiteral("Card on file 4111"), QStringLiteral("4111"), 320, 160, &cell},
        {QStringLiteral("1111 1111 1111 monthly"), QStringLiteral("1111 1111 1111"), 342, 160, &cell},
        {QStringLiteral("Pay to DE89 3704 0044"), QStringLiteral("DE89 3704 0044"), 320, 430, &cell},
        {QStringLiteral("0532 0130 00 by Friday"), QStringLiteral("0532 0130 00"), 342, 430, &cell},
    };
    canvas.line(30, 260, QStringLiteral("Contact"), cell, ink);
    canvas.line(30, 320, QStringLiteral("Billing"), cell, ink);
    const auto box = [&](const Item& item, const QString& part) {
        return canvas.substringBox(item.x, item.y, item.line, part, item.font ? *item.font : font);
    };
    for (const Item& item : items)
        canvas.line(item.x, item.y, item.line, item.font ? *item.font : font, ink);
    const auto [painted, boxes] = TextVision::redactWithBoxes(canvas.picture);
    EXPECT_GE(boxes.size(), std::size(items));
    for (const Item& item : items)
        EXPECT_TRUE(inkCovered(canvas.picture, painted, box(item, item.secret))) << item.secret.toStdString();
    // The words around the secrets stay readable.
    EXPECT_FALSE(inkCovered(canvas.picture, painted, box(items[0], QStringLiteral("Write"))));
    const QImage again = TextVision::paint(canvas.picture, boxes);
    for (const Item& item : items)
        EXPECT_TRUE(inkCovered(canvas.picture, again, box(item, item.secret)));
}

TEST_F(TextVisionTest, ALineCutTightOrASecretOnASmallColouredGroundIsReadAndCovered) {
    // A slice cut `margin` pixels round the line's ink (-1 keeps the whole canvas), or the secret on a plate
    // hardly taller than its letters: a badge, a highlighter's mark, a terminal's coloured cells.
    struct Case {
        const char* name;
        QColor ground, colour, plate;
        int margin, size, radius = 0, pad = 5;
        QColor gradientTo = QColor(); // the ground shades into this colour across the line
    };
    const QColor dark(30, 31, 34), light(220, 220, 220);
    const Case cases[] = {
        {"slice touching the ink", Qt::white, ink, QColor(), 0, 15},
        {"slice 3 px round the ink", Qt::white, ink, QColor(), 3, 15},
        {"slice 5 px round light ink on dark", dark, light, QColor(), 5, 13},
        {"white on a 12 px green pill", Qt::white, Qt::white, QColor(31, 136, 61), -1, 11, 6},
        {"dark on a highlighter's mark", Qt::white, ink, QColor(255, 241, 118), -1, 15},
        {"black on a terminal's green cells", dark, Qt::black, QColor(46, 125, 50), -1, 13},
        {"white on a terminal's blue cells", dark, Qt::white, QColor(21, 101, 192), -1, 13},
        {"slice 1 px round white on a gradient", QColor(123, 67, 151), Qt::white, QColor(), 1, 15, 0, 5,
         QColor(30, 155, 215)},
    };
    const QString line = QStringLiteral("Call me on +44 7700 900461 before Friday");
    const QString secret = QStringLiteral("+44 7700 900461");
    for (const Case& c : cases) {
        Canvas canvas(QSize(520, 64), c.ground);
        if (c.gradientTo.isValid()) {
            QLinearGradient shade(0, 0, 520, 0);
            shade.setColorAt(0, c.ground);
            shade.setColorAt(1, c.gradientTo);
            QPainter(&canvas.picture).fillRect(canvas.picture.rect(), shade);
        }
        const QFont font = inter(c.size);
        const QFontMetrics metrics(font);
        QRect area = canvas.substringBox(20, 20, line, secret, font);
        if (c.plate.isValid()) {
            // The plate reaches a pixel or two past the letters, as a line's height does.
            QPainter painter(&canvas.picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(c.plate);
            painter.drawRoundedRect(QRect(area.left() - c.pad, 20 + metrics.ascent() - metrics.capHeight() - 2,
                                          area.width() + 2 * c.pad, metrics.height() - 1),
                                    c.radius, c.radius);
        }
        const QColor words = c.gradientTo.isValid() ? c.colour : c.ground == dark ? light : ink;
        const qsizetype at = line.indexOf(secret);
        QRect ink = canvas.line(20, 20, line.left(at), font, words);
        const int x = 20 + metrics.horizontalAdvance(line.left(at));
        ink |= canvas.line(x, 20, secret, font, c.colour);
        ink |= canvas.line(x + metrics.horizontalAdvance(secret), 20, line.mid(at + secret.size()), font, words);
        QImage picture = canvas.picture;
        if (c.margin >= 0) {
            const QRect cut = ink.adjusted(-c.margin, -c.margin, c.margin, c.margin);
            picture = picture.copy(cut);
            area.translate(-cut.topLeft());
        }
        const QString text = TextVision::fullText(TextVision::recognise(picture));
        EXPECT_LT(characterErrorRate(line, text), 0.05) << c.name << ": " << text.toStdString();
        const auto [painted, boxes] = TextVision::redactWithBoxes(picture);
        int filled = 0;
        const QRect secretArea = area.intersected(picture.rect());
        for (int y = secretArea.top(); y <= secretArea.bottom(); ++y)
            for (int x = secretArea.left(); x <= secretArea.right(); ++x)
                filled += qGray(painted.pixel(x, y)) < 40;
        EXPECT_GT(filled, 0.9 * secretArea.width() * secretArea.height()) << c.name << ": secret left uncovered";
    }
    // A terminal's coloured cells as a browser draws them at 1x, the digits reaching the cells' ends, on a dark
    // page; words on coloured grounds on a white page, where the stem of a p in white meets the page at
    // the ground's foot; and the browser's own selection dragged from a number's first digit to a key's last
    // letter, each right on the selection's end with the white page beyond: each secret is read, and none
    // reads once painted.
    struct Cells {
        const char* ground;
        QStringList secrets;
        std::vector<std::pair<const char*, const char*>> colours;
        QStringList labels = {}; // before each secret; "Row n: " where none are given
        const char* after = "";
        QStringList afters = {}; // after each secret, where they differ
        int width = 420;
    };
    const Cells pages[] = {
        {"background:#1b1d21;color:#e6e6e6;font:13px/15px 'DejaVu Sans Mono'",
         {"020 7946 0958", "DE89 3704 0044 0532 0130 00", "+44 7700 900461"},
         {{"#2e7d32", "#000"}, {"#1565c0", "#fff"}, {"#00838f", "#000"}}},
        {"background:#fff;color:#1d1f23;font:14px/1.45 'DejaVu Sans'",
         {"020 7946 0958", "dana.berg@example.org"},
         {{"#2e7d32", "#000"}, {"#1565c0", "#fff"}}},
        {"background:#fff;color:#1d1f23;font:14px/1.45 'DejaVu Sans'",
         {"020 7946 0958", "DE89 3704 0044 0532 0130 00", "+44 7700 900461", "4539 1488 0343 6467"},
         {{"", ""}, {"", ""}, {"", ""}, {"", ""}},
         {"Phone ", "IBAN ", "Call me on ", "Card "},
         " before Friday."},
        // A selection over three lines of different lengths: it fills little of its frame.
        {"background:#fff;color:#1d1f23;font:14px/1.45 'DejaVu Sans'",
         {"AKIAIOSFODNN7EXAMPLE", "dana.berg@example.org", "020 7946 0958"},
         {{"", ""}, {"", ""}, {"", ""}},
         {"Before the meeting key ", "Write to ", "Phone "},
         "",
         {" please.", " is the one to use for the whole of the spring order.", " now."},
         640},
    };
    const auto bare = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("[^0-9A-Za-z]"))); };
    for (const Cells& cells : pages) {
        QString rows;
        const bool selected = !*cells.colours.front().first;
        for (int i = 0; i < cells.secrets.size(); ++i)
            rows +=
                QStringLiteral("<div>%1<span class='s' style='background:%2;color:%3'>%4</span>%5</div>")
                    .arg(cells.labels.isEmpty() ? QStringLiteral("Row %1: ").arg(i) : cells.labels[i],
                         QLatin1String(cells.colours[size_t(i)].first), QLatin1String(cells.colours[size_t(i)].second),
                         cells.secrets[i], cells.afters.isEmpty() ? QString::fromLatin1(cells.after) : cells.afters[i]);
        if (selected)
            rows += QStringLiteral("<style>::selection{background:#3367d6;color:#fff}</style><script>"
                                   "const s=document.querySelectorAll('.s'),r=document.createRange();"
                                   "r.setStart(s[0].firstChild,0);r.setEnd(s[s.length-1].firstChild,"
                                   "s[s.length-1].textContent.length);getSelection().addRange(r);</script>");
        const QImage page = webPage(
            QStringLiteral("<body style=\"margin:0;padding:16px;%1\">%2</body>").arg(QLatin1String(cells.ground), rows),
            QSize(cells.width, 200));
        ASSERT_FALSE(page.isNull()) << "chromium drew nothing";
        const QString before = bare(TextVision::fullText(TextVision::recognise(page)));
        const QString after = bare(TextVision::fullText(TextVision::recognise(TextVision::redactChecked(page).image)));
        for (const QString& secret : cells.secrets) {
            EXPECT_TRUE(before.contains(bare(secret)))
                << cells.ground << ": " << secret.toStdString() << " unread: " << before.toStdString();
            EXPECT_FALSE(after.contains(bare(secret).right(4)))
                << cells.ground << ": " << secret.toStdString() << " readable once painted";
        }
    }
}

TEST_F(TextVisionTest, RedactionIsUnsureWhileSomethingStillReadsAsASecret) {
    // Each reading of a new picture gives the next list: an address that goes once covered, one read again over
    // its paint, and a key found somewhere new on every reading. The last look at the painted picture, read the other
    // way, finds a key the readings missed, or nothing.
    QImage original(600, 400, QImage::Format_RGB32);
    original.fill(Qt::white);
    const TextVision::Line address = makeLine(QStringLiteral("ann@example.com"), 0.1, 0.8, 0.3, 0.05);
    const auto key = [](int n) { return makeLine(QStringLiteral("sk_live_abcdefghijkl"), 0.1, 0.1 * n, 0.4, 0.05); };
    struct Case {
        std::vector<std::vector<TextVision::Line>> readings;
        bool unsure;
        size_t boxes;
        std::vector<TextVision::Line> checked = {};
    };
    // What is left of a secret beside the paint: a key's prefix, a key's characters that run into the address's box,
    // and a word that only stands close to it.
    const TextVision::Line prefix = makeLine(QStringLiteral("STRIPE_RESTRICTED= rk_"), 0.1, 0.5, 0.44, 0.05);
    const TextVision::Line rest = makeLine(QStringLiteral("Qx7 and more words"), 0.4, 0.8, 0.36, 0.05);
    const TextVision::Line before = makeLine(QStringLiteral("Please mail us at"), -0.24, 0.8, 0.34, 0.05);
    const auto elsewhere = [](const char* text) { return makeLine(QString::fromLatin1(text), 0.1, 0.3, 0.5, 0.05); };
    const Case cases[] = {
        {{{address}, {}}, false, 1},
        {{{address}, {}}, true, 1, {prefix}},
        {{{address}, {}}, true, 1, {rest}},
        {{{address}, {rest}, {}}, true, 1},
        {{{address}, {}}, false, 1, {before}},
        // A token's last capitals left alone after its box, read by themselves; not a word.
        {{{address}, {}}, true, 1, {makeLine(QStringLiteral("QF"), 0.4, 0.8, 0.04, 0.05)}},
        {{{address}, {}}, false, 1, {makeLine(QStringLiteral("ok"), 0.4, 0.8, 0.04, 0.05)}},
        {{{address}, {}}, true, 1, {elsewhere("xa-2998-1526-zP8eAbbobXN0RW")}},
        {{{address}, {}}, true, 1, {elsewhere("mj@a e-labs.io for invoices")}},
        {{{address}, {}}, true, 1, {elsewhere("reset?token=CkbNovECMhyShYF YAzL Prue")}},
        {{{address}, {}}, false, 1, {elsewhere("document.getElementsByTagName(QAbstractItemModel)")}},
        {{{address}, {}}, false, 1, {elsewhere("user@host:~$ grep -r STRIPE_RESTRICTED_KEY notes")}},
        {{{address}, {}}, false, 1, {elsewhere("user@host;\" grep -r secret notes")}},
        {{{address}, {}}, true, 1, {elsewhere("or from home 617 8311 89235 at weekends")}},
        {{{address}, {}}, true, 1, {elsewhere("SLACK_APP=xo0xa - 7387 - 6836 - ]4NxB2cjyFMAJs")}},
        {{{address}, {}}, false, 1, {elsewhere("Copyright 2019 - 2024 Example Ltd, 2008-2012 archive")}},
        {{{address}, {}}, false, 1, {elsewhere("v2.10.100 on 2024-01-01 at 10:30:15, 1,234,567 and 300 300")}},
        {{{address}, {address}}, true, 1},
        {{{address}, {key(1)}, {key(2)}, {key(3)}, {key(4)}, {key(5)}, {key(6)}}, true, 5},
        {{{}}, false, 0},
        {{{address}, {}}, true, 2, {key(1)}},
        {{{}}, false, 0, {key(1)}}};
    for (const Case& c : cases) {
        size_t reads = 0;
        // The last look reads the picture with its boxes on the ground around them, where the address stood.
        bool paintSeen = false;
        const TextVision::CheckedRedaction r = TextVision::redactChecked(
            original, [&](const QImage&) { return c.readings[std::min(reads++, c.readings.size() - 1)]; },
            [&](const QImage& picture) {
                paintSeen = paintSeen || qGray(picture.pixel(150, 70)) < 128;
                return c.checked;
            });
        EXPECT_EQ(r.unsure, c.unsure) << c.readings.size();
        EXPECT_FALSE(paintSeen) << c.readings.size();
        EXPECT_GE(r.boxes.size(), c.boxes) << c.readings.size();
        EXPECT_EQ(r.boxes.empty(), c.boxes == 0) << c.readings.size();
    }
}

TEST_F(TextVisionTest, InkAtARowsEndBeforeAPaintedRowIsCoveredWhereItIsLetters) {
    // A terminal under its title bar, read as given: the first row ends short of the edge, the next opens with an
    // address that is painted. What stands at the first row's end where the reading saw nothing is covered when it is
    // letters (the head of a wrapped secret), not when it is the title bar's edge reaching into the row.
    const double cell = 10.0 / 800, row = 20.0 / 200;
    const auto at = [&](const char* text, int line) {
        const QString t = QString::fromLatin1(text);
        return makeLine(t, cell, 1 - (21 + 24 * line + 20) / 200.0, cell * double(t.size()), row);
    };
    const std::vector<TextVision::Line> lines{at("Contact us for the invoices", 0), at("ann@example.com today", 1),
                                              at("Loaded the settings from the file in the home folder, all ok", 2),
                                              at("Loaded the settings from the file in the home folder, all ok", 3)};
    struct Case {
        const char* name;
        QRect ink;
        bool covered;
    };
    const Case cases[] = {
        {"the title bar's edge", QRect(0, 0, 800, 22), false},
        {"letters", QRect(560, 27, 30, 12), true},
    };
    for (const Case& c : cases) {
        QImage picture(800, 200, QImage::Format_RGB32);
        picture.fill(QColor(28, 28, 28));
        QPainter(&picture).fillRect(c.ink, QColor(220, 220, 220));
        const TextVision::CheckedRedaction r =
            TextVision::redactChecked(picture, [&](const QImage&) { return lines; }, {});
        const bool covered = std::any_of(r.boxes.begin(), r.boxes.end(), [&](const QRectF& box) {
            return box.intersects(QRectF(c.ink.x() / 800.0, 1 - (c.ink.bottom() + 1) / 200.0, c.ink.width() / 800.0,
                                         c.ink.height() / 200.0));
        });
        EXPECT_EQ(covered, c.covered) << c.name;
    }
}

TEST_F(TextVisionTest, SecretsTheRecogniserReadsApartAreCoveredWhole) {
    // Drawn whole; read with a blank after a dot ("billing. team@"), an underscore read as a blank
    // ("sk live ..."), a key cut in two ("...a7eZSWOj KFMBWY", "sk_test 4eC39...T 1zdp7de"), or a look-alike.
    struct Item {
        const char* family;
        int size;
        QString secret, label;
    };
    const QString mail = QStringLiteral("billing.team@pictolarium.io");
    const QString live = QStringLiteral("sk_live_aBcDeFgHijKlMnOpQrSt");
    const QString google = QStringLiteral("AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY");
    const Item items[] = {
        {"DejaVu Sans Mono", 10, mail, QStringLiteral("Owner:")},
        {"DejaVu Sans Mono", 15, mail, QStringLiteral("Owner:")},
        {"DejaVu Serif", 12, live, QStringLiteral("Secret")},
        {"DejaVu Serif", 16, live, QStringLiteral("Secret")},
        {"DejaVu Sans Mono", 12, google, QStringLiteral("Secret")},
        {"DejaVu Sans Mono", 16, google, QStringLiteral("Secret")},
        {"Inter", 12, QStringLiteral("sk_test_4eC39HqLyjWDarjtT1zdp7dc"), QStringLiteral("Secret")},
        // A capital I and a small l are one glyph in a sans face: the key's prefix reads "Alza".
        {"Liberation Sans", 12, QStringLiteral("AIzaSyDaGmWKaJsXZ-HjGw7ISLn_3namBGewQe"), QStringLiteral("Secret")},
    };
    int readApart = 0;
    for (const Item& item : items) {
        const QString text = item.label == u"Owner:" ? QStringLiteral("Owner: %1 (finance)").arg(item.secret)
                                                     : QStringLiteral("Secret key: %1").arg(item.secret);
        QFont font{QString::fromLatin1(item.family)};
        font.setPixelSize(item.size);
        // A screen's height: boxes grow by a share of it.
        Canvas canvas(QSize(800, 600), Qt::white);
        canvas.line(20, 20, text, font, ink);
        QStringList read;
        for (const TextVision::Line& line : TextVision::lines(canvas.picture))
            read << line.text;
        readApart += read.join(u' ').contains(item.secret) ? 0 : 1;
        const auto [painted, boxes] = TextVision::redactWithBoxes(canvas.picture);
        EXPECT_TRUE(inkCovered(canvas.picture, painted, canvas.substringBox(20, 20, text, item.secret, font)))
            << item.family << " " << item.size << " read " << read.join(u'|').toStdString();
        EXPECT_FALSE(inkCovered(canvas.picture, painted, canvas.substringBox(20, 20, text, item.label, font)));
    }
    // Otherwise this shows nothing about reading slips.
    EXPECT_GE(readApart, 5);
}

TEST_F(TextVisionTest, WordBoxesSitOnTheWords) {
    Canvas canvas(QSize(500, 120), Qt::white);
    const QString line = QStringLiteral("Hello, world!");
    canvas.line(40, 40, line, inter(28), ink);
    const auto boxes = TextVision::wordBoxes(canvas.picture);
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(boxes[0].size(), 2u);
    int i = 0;
    for (const QString& word : {QStringLiteral("Hello,"), QStringLiteral("world!")}) {
        const QRectF drawn = canvas.substringBox(40, 40, line, word, inter(28));
        const QRectF& box = boxes[0][size_t(i++)];
        const QRectF topLeft(box.x(), canvas.picture.height() - box.bottom(), box.width(), box.height());
        const QRectF common = topLeft.intersected(drawn);
        EXPECT_GT(common.width() * common.height(), 0.8 * drawn.width() * drawn.height()) << word.toStdString();
    }
}

TEST_F(TextVisionTest, PicturesWithoutTextGiveEmptyResults) {
    Canvas blank(QSize(640, 400), QColor(240, 240, 240));
    EXPECT_TRUE(TextVision::lines(blank.picture).empty());
    EXPECT_EQ(TextVision::text(blank.picture), QString());
    EXPECT_TRUE(TextVision::wordBoxes(blank.picture).empty());
    EXPECT_FALSE(TextVision::suggestedName(blank.picture).has_value());
    const auto [same, boxes] = TextVision::redactWithBoxes(blank.picture);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(same.cacheKey(), blank.picture.cacheKey());
    // A photo's grain cut to its edges: no one colour along them stands for a ground.
    QImage grain(320, 200, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < grain.height(); ++y)
        for (int x = 0; x < grain.width(); ++x)
            grain.setPixel(x, y, qRgb(int(random() % 256), int(random() % 256), int(random() % 256)));
    EXPECT_EQ(TextVision::text(grain), QString());

    EXPECT_THROW(TextVision::lines(QImage()), TextVision::RecognitionError);
    EXPECT_FALSE(TextVision::suggestedName(QImage()).has_value());
}

TEST_F(TextVisionTest, TitleBarOverATerminalReadsAsItsTitleAndTheFirstLineIsRead) {
    // The engine took the shaded bar, its rule and the first line for a picture and read none of them, or read
    // the bar's icon and buttons as "x", "i", ">) GB".
    QFont dejavu(QStringLiteral("DejaVu Sans Mono"));
    dejavu.setPixelSize(14);
    for (const QFont& font : {dejavu, TextCorpus::font(TextCorpus::Face::Mono, 14)}) {
        QStringList read;
        for (const TextVision::Line& line : TextVision::lines(framedTerminal(font)))
            if (line.text.contains(QStringLiteral("invoices")) || TextVision::midY(line.box) > 1 - 19.0 / 257)
                read << line.text.section(u' ', 0, 0);
        EXPECT_EQ(read, (QStringList{"terminal", "Contact"})) << font.family().toStdString();
    }
}
