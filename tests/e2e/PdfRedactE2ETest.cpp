// PDF pages and redaction in the real program: stepping through a PDF's pages on the card and writing an
// edited page back, the redact tool with its review on the enlarged card, a browser's PDF redacted, and a
// terminal's secrets redacted from a capture of its window.

#include "Desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The decompressed content of a page (one-based) in qpdf's QDF form of a file.
QByteArray qdfPageContent(const QByteArray& qdf, int page) {
    const qsizetype start = qdf.indexOf("stream\n", qdf.indexOf("%% Contents for page " + QByteArray::number(page)));
    return start < 0 ? QByteArray() : qdf.mid(start + 7, qdf.indexOf("\nendstream", start) - start - 7);
}

// A PDF reader's text of every page, pages joined by newlines.
QString pdfText(const QString& path) {
    QPdfDocument doc;
    doc.load(path);
    QStringList pages;
    for (int i = 0; i < doc.pageCount(); ++i)
        pages << doc.getAllText(i).text();
    return pages.join(u'\n');
}

// Three pages, each with an address, a telephone number and a card number in plain type.
void writeSecretsPdf(const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setResolution(72);
    QPainter painter(&writer);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    painter.setFont(font);
    for (int page = 0; page < 3; ++page) {
        if (page)
            writer.newPage();
        painter.drawText(30, 60, QStringLiteral("Page %1: mail jane.doe@example.com").arg(page + 1));
        painter.drawText(30, 120, QStringLiteral("or ring +49 30 1234 5678"));
        painter.drawText(30, 180, QStringLiteral("Card 4111 1111 1111 1111"));
    }
}

const QStringList pdfSecrets{"example", "1234 5678", "4111"};

// One line each of every kind of secret the redact tool covers, with words around it that must stay readable.
struct SecretRow {
    const char* kind;
    QString before, secret, after;
    QStringList pieces; // what of the secret must not read afterwards, blanks taken out
};

const std::vector<SecretRow>& secretRows() {
    static const std::vector<SecretRow> rows{
        {"e-mail", "Contact ", "billing.team@example-corp.com", " for invoices", {"billing", "example-corp"}},
        {"IBAN", "IBAN ", "DE89 3704 0044 0532 0130 00", " (Berlin)", {"DE89", "3704", "0532", "0130"}},
        {"card plain", "Card ", "4242424242424242", " on file", {"424242"}},
        {"card spaced", "Backup card ", "4012 8888 8888 1881", " expires 09/29", {"4012", "8888", "1881"}},
        {"card hyphened", "Company card ", "5555-5555-5555-4444", " limit 500", {"5555", "4444"}},
        {"phone international", "Ring ", "+49 30 1234 5678", " after nine", {"1234", "5678"}},
        {"phone national", "or from home ", "030 9876 5432", " at weekends", {"9876", "5432"}},
        {"identity number", "Personnummer ", "19850612-4821", " on the form", {"850612", "4821"}},
        {"key sk", "STRIPE_SECRET=", "sk_live_4eC39HqLyjWDarjtT1zdp7dc", "", {"4eC39", "WDarjt"}},
        {"key pk", "STRIPE_PUBLIC=", "pk_test_TYooMQauvdEDq54NiTphI7jx", "", {"TYooMQ", "q54Ni"}},
        {"key rk", "STRIPE_RESTRICTED=", "rk_live_51HxQpLmN8vR2tY6wZ", "", {"51HxQp", "vR2tY6"}},
        {"key ghp", "GITHUB_TOKEN=", "ghp_16C7e42F292c6912E7710c838347Ae178B4a", "", {"16C7e42", "347Ae"}},
        {"key gho",
         "OAUTH_TOKEN=",
         "gho_9fT3kLm2QwZx8Rb4Vn6Yp1Hs5Jd7Gc0A",
         "",
         {"9fT3kLm", "Jd7Gc0", "Hs5Jd", "QwZx8"}},
        {"key xoxb", "SLACK_BOT=", "xoxb-2048-1024-AbCdEfGhIjKlMnOp", "", {"AbCdEf", "IjKlMn"}},
        {"key xoxa", "SLACK_APP=", "xoxa-3141-5926-QrStUvWxYzAbCd", "", {"QrStUv", "3141"}},
        {"key xoxp", "SLACK_USER=", "xoxp-2718-2818-EfGhIjKlMnOpQr", "", {"EfGhIj", "2718"}},
        {"key AKIA", "AWS_ACCESS_KEY_ID=", "AKIAIOSFODNN7EXAMPLE", "", {"IOSFODNN", "7EXAMPLE"}},
        {"key AIza", "MAPS_KEY=", "AIzaSyDdI0hCZtE6vySjMm-WEfRq3CPzqKqqsHI", "", {"DdI0hCZ", "Rq3CPz", "SyDd", "CPzq"}},
        {"long token",
         "session ",
         "a8f5f167f44f4964e6c998dee827110c3f9d2b1e",
         " expires",
         {"a8f5f167", "3f9d2b1e", "4964e6", "dee8271"}},
        {"JWT",
         "Bearer ",
         "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJvcHMifQ.kZx2Qp7S_fA-1bN3vT9wYcE4dR8uH0jLmK",
         "",
         {"eyJ", "kZx2Qp7S", "0jLmK"}},
        {"token in link",
         "https://accounts.example.com/reset?token=",
         "Xk29fLq0pZr7Tn4VbW8yHc3Md6Jg1Se5",
         "",
         {"Xk29fLq", "Md6Jg1"}},
    };
    return rows;
}

// How a terminal shows the rows: as it comes, in reverse video, or light on dark with each secret in a colour
// of its own as a search tool prints its matches, under a green prompt.
enum class Shade { Plain, Reverse, Coloured };

// A script that prints the rows, then waits.
QString secretsScript(Shade shade) {
    const QString esc(QChar(0x1b));
    const char* colours[] = {"1;31", "1;35", "32", "33", "1;36", "1;34"};
    QString script = shade == Shade::Coloured
                         ? QStringLiteral("printf '%s\\n' '%1[1;32muser@host%1[0m:~$ grep -r secret notes'\n").arg(esc)
                         : QString();
    int n = 0;
    for (const SecretRow& row : secretRows()) {
        const QString secret =
            shade == Shade::Coloured ? esc + "[" + colours[n++ % 6] + "m" + row.secret + esc + "[0m" : row.secret;
        script += "printf '%s\\n' '" + row.before + secret + row.after + "'\n";
    }
    return script + "exec sleep 100000\n";
}

// A character the tesseract command read, and its box on the picture it was asked about.
struct ReadCharacter {
    QChar c;
    QRectF box;
};
using ReadLine = std::vector<ReadCharacter>;

// The lines of the command's hOCR page with their characters' boxes, scaled back by `scale`; a blank between words.
std::vector<ReadLine> hocrLines(const QString& hocr, double scale) {
    static const QRegularExpression span(
        QStringLiteral(R"(class='(ocr_line|ocr_header|ocr_textfloat|ocr_caption|ocrx_word|ocrx_cinfo)'[^>]*)"
                       R"(title=['"](?:bbox|x_bboxes) (\d+) (\d+) (\d+) (\d+)[^>]*>([^<]*))"));
    std::vector<ReadLine> lines;
    auto matches = span.globalMatch(hocr);
    while (matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        const QString kind = m.captured(1);
        if (kind.startsWith("ocr_")) {
            lines.emplace_back();
        } else if (!lines.empty() && kind == "ocrx_word") {
            if (!lines.back().empty())
                lines.back().push_back({u' ', {}});
        } else if (!lines.empty()) {
            const QRectF box(m.captured(2).toDouble() / scale, m.captured(3).toDouble() / scale,
                             (m.captured(4).toDouble() - m.captured(2).toDouble()) / scale,
                             (m.captured(5).toDouble() - m.captured(3).toDouble()) / scale);
            QString text = m.captured(6);
            text.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&#39;", "'");
            text.replace("&amp;", "&");
            for (const QChar c : text)
                lines.back().push_back({c, box});
        }
    }
    return lines;
}

QString textOf(const std::vector<ReadLine>& lines) {
    QStringList out;
    for (const ReadLine& line : lines) {
        QString text;
        for (const ReadCharacter& read : line)
            text += read.c;
        out << text;
    }
    return out.join(u'\n');
}

// The characters of the line that reads most like the secret (blanks left out), each aligned with a character of the
// secret by the fewest edits; none where even that line needs edits for half the secret's characters. A coloured
// bitmap face reads with many slips, and the other rows are further off still.
std::vector<ReadCharacter> locate(const std::vector<ReadLine>& lines, const QString& secret) {
    const QString wanted = QString(secret).remove(u' ');
    const qsizetype n = wanted.size();
    std::vector<ReadCharacter> best;
    qsizetype bestCost = n / 2 + 1;
    for (const ReadLine& line : lines) {
        ReadLine read;
        std::copy_if(line.begin(), line.end(), std::back_inserter(read),
                     [](const ReadCharacter& r) { return r.c != u' '; });
        const qsizetype m = qsizetype(read.size());
        // cost[i][j]: the first i characters of the secret against the line's characters up to j, starting anywhere.
        std::vector<std::vector<qsizetype>> cost(size_t(n + 1), std::vector<qsizetype>(size_t(m + 1), 0));
        for (qsizetype i = 1; i <= n; ++i) {
            cost[size_t(i)][0] = i;
            for (qsizetype j = 1; j <= m; ++j)
                cost[size_t(i)][size_t(j)] =
                    std::min({cost[size_t(i - 1)][size_t(j - 1)] + (wanted[i - 1] == read[size_t(j - 1)].c ? 0 : 1),
                              cost[size_t(i - 1)][size_t(j)] + 1, cost[size_t(i)][size_t(j - 1)] + 1});
        }
        qsizetype end = 0;
        for (qsizetype j = 1; j <= m; ++j)
            if (cost[size_t(n)][size_t(j)] < cost[size_t(n)][size_t(end)])
                end = j;
        if (cost[size_t(n)][size_t(end)] >= bestCost)
            continue;
        bestCost = cost[size_t(n)][size_t(end)];
        best.clear();
        for (qsizetype i = n, j = end; i > 0 && j > 0;) {
            const qsizetype here = cost[size_t(i)][size_t(j)];
            if (here == cost[size_t(i - 1)][size_t(j - 1)] + (wanted[i - 1] == read[size_t(j - 1)].c ? 0 : 1)) {
                best.push_back(read[size_t(j - 1)]);
                --i, --j;
            } else if (here == cost[size_t(i - 1)][size_t(j)] + 1) {
                --i;
            } else {
                --j;
            }
        }
        std::reverse(best.begin(), best.end());
    }
    return best;
}

// Whether the middle of a character's box is painted over in the redacted picture (the redaction's near-black,
// which no page or terminal here shows as its ground).
bool painted(const QImage& redacted, const QRectF& box) {
    const QRect inner =
        box.adjusted(box.width() / 4, box.height() / 4, -box.width() / 4, -box.height() / 4).toAlignedRect();
    int pixels = 0, dark = 0;
    for (int y = inner.top(); y <= inner.bottom(); ++y)
        for (int x = inner.left(); x <= inner.right(); ++x) {
            if (!redacted.rect().contains(x, y))
                continue;
            const QRgb p = redacted.pixel(x, y);
            ++pixels;
            dark += std::max({std::abs(qRed(p) - 20), std::abs(qGreen(p) - 20), std::abs(qBlue(p) - 20)}) <= 6 ? 1 : 0;
        }
    return pixels > 0 && dark >= pixels * 4 / 5;
}

// The runs of two or more characters left unpainted, joined by "|". A single character gives nothing away, and the
// command's box of a word's first or last character can stray by one; so can the box it gives a character at a
// word's end that it read run together with the next word, which spans both: such boxes are not looked at.
QString unpaintedPart(const QImage& redacted, const std::vector<ReadCharacter>& secret) {
    std::vector<double> widths;
    for (const ReadCharacter& read : secret)
        widths.push_back(read.box.width());
    if (widths.empty())
        return {};
    std::nth_element(widths.begin(), widths.begin() + std::ptrdiff_t(widths.size() / 2), widths.end());
    const double usual = widths[widths.size() / 2];
    QStringList runs;
    QString run;
    for (const ReadCharacter& read : secret) {
        if (read.box.width() <= 1.8 * usual && !painted(redacted, read.box)) {
            run += read.c;
            continue;
        }
        if (run.size() >= 2)
            runs << run;
        run.clear();
    }
    if (run.size() >= 2)
        runs << run;
    return runs.join(u'|');
}

class PdfRedactE2E : public ::testing::Test {
protected:
    void SetUp() override { start(); }
    void start() {
        Desktop::Options o;
        o.tray = false;
        desktop = std::make_unique<Desktop>(o);
        ASSERT_TRUE(desktop->ok()) << desktop->error().toStdString();
        desktop->run(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#5080c0")});
        // A returning user with the pill as it comes, at the size it comes.
        desktop->startApp();
        ASSERT_TRUE(desktop->waitForApp()) << desktop->appStderr().toStdString();
    }
    void click(QPoint at, int times = 1) {
        desktop->click(at, times);
        Desktop::pause(300);
    }
    // The pill holds every tool in the default order, redact the eighth of the eleven before the format button.
    void clickRedact(quint32 card) {
        const QRect frame = desktop->windowGeometry(card);
        click(QPoint(frame.center().x() - 20, frame.bottom() + 1 - 22 - 18));
    }
    void closeCard(quint32 card) {
        desktop->moveTo(desktop->windowGeometry(card).center());
        Desktop::pause(200);
        desktop->key("Escape");
    }
    // What the tesseract command reads in a picture at three times its size (as `segmentation` if given).
    QString commandReads(const QString& path, const QString& segmentation = {}) {
        const QString big = desktop->folder("ocr") + "/big.png";
        const QImage picture(path);
        picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(big);
        int code = -1;
        const QStringList mode = segmentation.isEmpty() ? QStringList() : QStringList{"--psm", segmentation};
        // One thread: on a busy machine the engine's threads wait on each other for minutes.
        const QString read =
            desktop->run("env", QStringList{"OMP_THREAD_LIMIT=1", "tesseract", big, "stdout"} + mode, &code, 300000);
        EXPECT_EQ(code, 0) << "tesseract on " << path.toStdString();
        return read.simplified();
    }
    // The same as lines of characters with their boxes on the picture itself.
    std::vector<ReadLine> commandCharacters(const QString& path) {
        const QString big = desktop->folder("ocr") + "/big.png";
        const QImage picture(path);
        picture.scaled(picture.size() * 3, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).save(big);
        int code = -1;
        const QString hocr =
            desktop->run("env", {"OMP_THREAD_LIMIT=1", "tesseract", big, "stdout", "-c", "hocr_char_boxes=1", "hocr"},
                         &code, 300000);
        EXPECT_EQ(code, 0) << "tesseract on " << path.toStdString();
        return hocrLines(hocr, 3);
    }
    // Neither the document nor any picture kept beside it lets a secret be read.
    void expectNothingReadable(const QString& pdf) {
        QStringList read{pdfText(pdf)};
        const QString pages = QFileInfo(pdf).absolutePath() + "/.pages/";
        for (const QString& name : QDir(pages).entryList({"*.png"}, QDir::Files))
            read << name + ": " + commandReads(pages + name);
        for (const QString& secret : pdfSecrets)
            EXPECT_FALSE(read.join('\n').contains(secret))
                << secret.toStdString() << " in " << read.join('\n').toStdString();
        int code = -1;
        desktop->run("qpdf", {"--check", pdf}, &code);
        EXPECT_EQ(code, 0);
    }
    // Captures the window under the pointer as a card, redacts it there and reads the redacted file back with
    // the tesseract command at three times its size, as it lays the text out and as one block. Every row's
    // secret that read before must read no more; a line of the report per row, printed.
    void redactUnderPointer(quint32 window, const QString& name) {
        QStringList out;
        const auto captures = [&] {
            return QDir(desktop->shotsFolder()).entryList({"*.png"}, QDir::Files, QDir::Time);
        };
        const QStringList before = captures();
        desktop->moveTo(desktop->clientGeometry(window).center());
        Desktop::pause(800);
        desktop->key("super+shift+d");
        const quint32 card = desktop->waitVisible("^Pictolarium Card$");
        EXPECT_NE(card, 0u);
        QStringList made = captures();
        for (const QString& old : before)
            made.removeAll(old);
        EXPECT_EQ(made.size(), 1);
        if (card == 0 || made.size() != 1)
            return;
        const QString capture = desktop->shotsFolder() + "/" + made.first();
        desktop->waitToast(false, 4000);
        clickRedact(card);
        const QString redacted = capture.chopped(4) + " redacted.png";
        const bool written = Desktop::waitUntil([&] { return QFileInfo::exists(redacted); }, 90000, 200);
        EXPECT_TRUE(written) << desktop->appStderr().toStdString();
        desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/redact-%1.png").arg(name));
        if (written) {
            const std::vector<ReadLine> before = commandCharacters(capture);
            const QString original = textOf(before).remove(u' ');
            const QString after = QString(commandReads(redacted) + "\n" + commandReads(redacted, "6")).remove(u' ');
            const QImage result(redacted);
            int readBefore = 0;
            for (const SecretRow& row : secretRows()) {
                const auto reads = [&](const QString& text) {
                    return std::any_of(row.pieces.begin(), row.pieces.end(),
                                       [&](const QString& piece) { return text.contains(piece); });
                };
                const bool leaks = reads(after), seen = reads(original);
                readBefore += seen ? 1 : 0;
                EXPECT_FALSE(leaks) << row.kind << " in " << after.toStdString();
                // Covered in part, the rest of a secret is there for a person to read even where the command can't:
                // each of its characters that the reading before found must be painted over.
                const QString uncovered = seen ? unpaintedPart(result, locate(before, row.secret)) : QString();
                EXPECT_TRUE(uncovered.isEmpty()) << row.kind << ": " << uncovered.toStdString() << " not painted over";
                out << QStringLiteral("%1 | %2 | %3")
                           .arg(name, row.kind,
                                leaks                  ? "leaks"
                                : !uncovered.isEmpty() ? "leaks (" + uncovered + " uncovered)"
                                : seen                 ? "clean"
                                                       : "not readable even before");
            }
            // A floor that tells a capture gone wrong (a blank or cut window) from a face the command reads
            // badly: xterm's default face in colour on dark reads 14 of 21 before.
            EXPECT_GE(readBefore, int(secretRows().size()) * 2 / 3) << original.toStdString();
            for (const char* word : {"Contact", "invoices", "weekends"})
                EXPECT_TRUE(after.contains(QLatin1String(word))) << word << " in " << after.toStdString();
        }
        closeCard(card);
        std::printf("%s\n", qPrintable(out.join(u'\n')));
        std::fflush(stdout);
    }
    std::unique_ptr<Desktop> desktop;
};

} // namespace

TEST_F(PdfRedactE2E, StepsThroughAPdfAndWritesAnEditedPageBack) {
    const QString source = desktop->home() + QStringLiteral("/Four.pdf");
    {
        QPdfWriter writer(source);
        writer.setPageSize(QPageSize(QPageSize::A6));
        writer.setResolution(72);
        QPainter painter(&writer);
        QFont font;
        font.setPixelSize(40);
        painter.setFont(font);
        for (int page = 0; page < 4; ++page) {
            if (page)
                writer.newPage();
            painter.drawText(40, 120, QStringLiteral("Page %1").arg(page + 1));
        }
    }
    const quint32 card = desktop->openCard(source);
    ASSERT_NE(card, 0u);
    const QString pdf = desktop->shotsFolder() + QStringLiteral("/Four.pdf");
    const QString pages = desktop->shotsFolder() + QStringLiteral("/.pages/");
    ASSERT_TRUE(Desktop::waitUntil([&] { return QFileInfo::exists(pages + QStringLiteral("Four p1.png")); }, 5000));
    // Let the opening toast go before looking.
    desktop->waitToast(false, 4000);
    const QRect frame = desktop->windowGeometry(card);
    const QImage screen = desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/pdf-page1.png"));
    const QRect picture = Desktop::pictureOnScreen(screen, frame);
    ASSERT_FALSE(picture.isEmpty());
    // The page bar hangs under the picture at its left edge: previous, "1 / 4", next.
    const QPoint next(picture.left() + 96 - 13, picture.bottom() + 1 + 4 + 10);
    const QByteArray untouched = Desktop::digest(pdf);
    ASSERT_FALSE(untouched.isEmpty()) << "no copy of the PDF in the folder";

    click(next);
    ASSERT_TRUE(Desktop::waitUntil([&] { return QFileInfo::exists(pages + QStringLiteral("Four p2.png")); }, 5000))
        << next.x() << "," << next.y() << " " << desktop->appStderr().toStdString();
    desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/pdf-page2.png"));
    EXPECT_EQ(Desktop::digest(pdf), untouched) << "an unchanged page is not written";

    // The page picture changed on disk, then a step: the PDF's page 2 is now that picture.
    QImage red(QImage(pages + QStringLiteral("Four p2.png")).size(), QImage::Format_RGB32);
    red.fill(QColor(220, 30, 30));
    Desktop::pause(50);
    ASSERT_TRUE(red.save(pages + QStringLiteral("Four p2.png")));
    click(next);
    ASSERT_TRUE(Desktop::waitUntil([&] { return Desktop::digest(pdf) != untouched; }, 5000));
    int code = -1;
    const QString check = desktop->run(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}, &code);
    EXPECT_EQ(code, 0) << check.toStdString();
    const QString count = desktop->run(QStringLiteral("qpdf"), {QStringLiteral("--show-npages"), pdf});
    EXPECT_EQ(count.trimmed(), QStringLiteral("4"));

    // Changed, then closed with Escape: "Saved Four.pdf". Changed once the card shows page 3, or its drawing
    // would write over the change.
    ASSERT_TRUE(Desktop::waitUntil([&] { return QFileInfo::exists(pages + QStringLiteral("Four p3.png")); }, 5000));
    Desktop::pause(500);
    QImage blue(red.size(), QImage::Format_RGB32);
    blue.fill(QColor(30, 30, 220));
    ASSERT_TRUE(blue.save(pages + QStringLiteral("Four p3.png")));
    const QByteArray beforeClose = Desktop::digest(pdf);
    closeCard(card);
    EXPECT_TRUE(desktop->waitToast());
    desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/pdf-saved.png"));
    EXPECT_NE(Desktop::digest(pdf), beforeClose);
    EXPECT_EQ(desktop->visibleWindow(QStringLiteral("^Pictolarium Card$")), 0u);
}

TEST_F(PdfRedactE2E, RedactsAndReviewsOnTheEnlargedCard) {
    const QString source = desktop->home() + QStringLiteral("/Notes.png");
    ASSERT_TRUE(Desktop::writeSecretsPicture(source));
    const quint32 card = desktop->openCard(source);
    ASSERT_NE(card, 0u);
    desktop->waitToast(false, 4000);
    const QRect frame = desktop->windowGeometry(card);
    // The pill: every tool in the default order, redact the eighth of the eleven before the format button.
    const QPoint redact(frame.center().x() - 20, frame.bottom() + 1 - 22 - 18);
    desktop->moveTo(redact);
    Desktop::pause(400);
    desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/redact-hover.png"));
    click(redact);
    const QString redacted = desktop->shotsFolder() + QStringLiteral("/Notes redacted.png");
    ASSERT_TRUE(Desktop::waitUntil([&] { return QFileInfo::exists(redacted); }, 60000, 200));
    Desktop::pause(300);
    desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/redact-done.png"));
    // Both secrets are covered: dark in the middle of where the text was, the words around them not.
    const QImage result(redacted);
    EXPECT_LT(qGray(result.pixel(400, 50)), 60) << "the address";
    EXPECT_LT(qGray(result.pixel(300, 120)), 60) << "the card number";
    EXPECT_GT(qGray(result.pixel(850, 300)), 200);

    // A double-click on an empty part of the picture opens the review.
    const QRect picture = Desktop::pictureOnScreen(desktop->screenshot(), desktop->windowGeometry(card));
    click(QPoint(picture.center().x(), picture.bottom() - 10), 2);
    const QRect large = desktop->windowGeometry(card);
    EXPECT_GT(large.width(), frame.width());
    desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/redact-review.png"));

    // The box over the address, on the enlarged picture: select it and delete it with the Delete key.
    const QRect big = Desktop::pictureOnScreen(desktop->screenshot(), large);
    const double scale = big.width() / 900.0;
    const QPoint address(big.left() + int(400 * scale), big.top() + int(50 * scale));
    click(address);
    Desktop::pause(500);
    desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/redact-selected.png"));
    const QByteArray before = Desktop::digest(redacted);
    desktop->key("Delete");
    ASSERT_TRUE(Desktop::waitUntil([&] { return Desktop::digest(redacted) != before; }, 5000));
    EXPECT_GT(qGray(QImage(redacted).pixel(400, 50)), 60) << "the address shows again";

    // Escape with the card number's box selected: the selection goes, then the size, then the card.
    click(QPoint(big.left() + int(300 * scale), big.top() + int(120 * scale)));
    Desktop::pause(300);
    desktop->key("Escape");
    Desktop::pause(300);
    EXPECT_EQ(desktop->windowGeometry(card).width(), large.width());
    desktop->key("Escape");
    EXPECT_TRUE(Desktop::waitUntil([&] { return desktop->windowGeometry(card).width() < large.width(); }, 3000));
    desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/redact-escaped.png"));
    closeCard(card);
    EXPECT_TRUE(
        Desktop::waitUntil([&] { return desktop->visibleWindow(QStringLiteral("^Pictolarium Card$")) == 0; }, 3000));
}

// A page printed by a browser, encrypted to refuse printing as many are, then redacted on the card: the
// written file is encrypted as it was, its outline still leads to page 2, and nothing of page 2's
// old drawing, its address or its card number is left anywhere in the file, its title and outline included.
// Page 3's table cells wrap an address, a telephone number and an account number: none reads once redacted.
TEST_F(PdfRedactE2E, ARedactedBrowserPageLeavesNothingOfItsWordsInTheFile) {
    const QString browser = QStandardPaths::findExecutable("chromium");
    if (browser.isEmpty())
        GTEST_SKIP() << "no chromium installed (scripts/install-deps.sh installs it)";
    const QString home = desktop->home(), printed = home + "/printed.pdf", source = home + "/Billing.pdf";
    QFile html(home + "/billing.html");
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write(
        "<html><head><title>Billing for billing.team@example-corp.com</title></head>"
        "<body style='font: 30px sans-serif; margin: 60px'>"
        "<div style='page-break-after: always'><h1>Invoice</h1>"
        "<p>See the <a href='#billing'>billing details</a> on the next page.</p></div>"
        "<div style='page-break-after: always'><h2 id='billing'>Billing: billing.team@example-corp.com</h2>"
        "<p>Write to billing.team@example-corp.com</p><p>Card 4111 1111 1111 1111</p>"
        "<p><a href='mailto:billing.team@example-corp.com'>Mail us</a></p></div>"
        "<h1>Contacts</h1><table border='1' style='border-collapse: collapse; font: 26px sans-serif'>"
        "<tr><td style='width: 190px'>Operations</td><td style='width: 230px'>ops.desk@kestrel-freight.co.uk</td>"
        "<td style='width: 150px'>+44 20 7946 0958</td></tr><tr><td>Bank account</td>"
        "<td>GB29 NWBK 6016 1331 9268 19</td><td>Weekdays only</td></tr></table>");
    html.close();
    int code = -1;
    desktop->run(browser,
                 {"--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                  "--generate-pdf-document-outline", "--user-data-dir=" + home + "/chromium",
                  "--print-to-pdf=" + printed, "file://" + html.fileName()},
                 &code, 60000);
    ASSERT_TRUE(QFileInfo::exists(printed)) << code;
    desktop->run("qpdf", {"--encrypt", "", "owner", "256", "--print=none", "--", printed, source}, &code);
    ASSERT_EQ(code, 0);
    // Every stream decompressed.
    const auto qdf = [&](const QString& path) {
        desktop->run("qpdf",
                     {"--decrypt", "--qdf", "--normalize-content=n", "--object-streams=disable", path, path + ".qdf"});
        QFile file(path + ".qdf");
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = qdf(source), oldDrawing = qdfPageContent(before, 2);
    ASSERT_GT(oldDrawing.size(), 200);

    const quint32 card = desktop->openCard(source);
    ASSERT_NE(card, 0u) << desktop->appStderr().toStdString();
    const QString pdf = desktop->shotsFolder() + "/Billing.pdf", pages = desktop->shotsFolder() + "/.pages/";
    desktop->waitToast(false, 4000);
    const QRect picture = Desktop::pictureOnScreen(desktop->screenshot(), desktop->windowGeometry(card));
    ASSERT_FALSE(picture.isEmpty());
    click(QPoint(picture.left() + 96 - 13, picture.bottom() + 1 + 4 + 10)); // the page bar's next
    ASSERT_TRUE(Desktop::waitUntil([&] { return QFileInfo::exists(pages + "Billing p2.png"); }, 10000));
    clickRedact(card);
    ASSERT_TRUE(Desktop::waitUntil([&] { return QFileInfo::exists(pages + "Billing p2 redacted.png"); }, 60000, 200))
        << desktop->appStderr().toStdString();
    Desktop::pause(500);
    desktop->screenshot(Desktop::shotsDir() + "/pdf-browser-redacted.png");
    const QByteArray untouched = Desktop::digest(pdf);
    closeCard(card);
    ASSERT_TRUE(Desktop::waitUntil([&] { return Desktop::digest(pdf) != untouched; }, 15000))
        << desktop->appStderr().toStdString();

    const QString check = desktop->run("qpdf", {"--check", pdf}, &code);
    EXPECT_EQ(code, 0) << check.toStdString();
    EXPECT_EQ(desktop->run("qpdf", {"--show-encryption", pdf}), desktop->run("qpdf", {"--show-encryption", source}));
    const QString outline = desktop->run("qpdf", {"--json=2", "--json-key=outlines", pdf});
    EXPECT_TRUE(outline.contains("\"destpageposfrom1\": 2,") && !outline.contains("\"destpageposfrom1\": null"))
        << outline.toStdString();
    const QByteArray written = qdf(pdf);
    ASSERT_GT(written.size(), 1000);
    EXPECT_FALSE(written.contains(oldDrawing)) << "page 2's old drawing";
    ASSERT_TRUE(before.contains("/Title (Billing for billing.team@example-corp.com)"));
    EXPECT_FALSE(written.contains("example-corp") || written.contains("4111 1111")) << "the address or card number";
    EXPECT_TRUE(written.contains("/Title (Billing for )")) << "the rest of the title";
    EXPECT_EQ(qdfPageContent(written, 1), qdfPageContent(before, 1)) << "page 1 as it was";
    QPdfDocument shown;
    ASSERT_EQ(shown.load(pdf), QPdfDocument::Error::None);
    const QString table = home + "/table.png";
    // The table only, in the upper third of the page: the rest is blank paper.
    const QImage page3 = shown.render(2, shown.pagePointSize(2).toSize() * 2);
    QImage rows(page3.width(), page3.height() / 3, QImage::Format_RGB32);
    rows.fill(Qt::white);
    QPainter(&rows).drawImage(0, 0, page3);
    rows.save(table);
    const QString read = commandReads(table) + " " + commandReads(table, "6");
    for (const char* secret : {"kestrel", "freight", "7946", "0958", "NWBK", "1331", "9268"})
        EXPECT_FALSE(read.contains(secret)) << secret << " in " << read.toStdString();
}

TEST_F(PdfRedactE2E, TerminalSecretsNoLongerReadOnceRedacted) {
    // Every face family at a size of its own and every way of shading; REDACT_TABLE=1 runs the whole table
    // (xterm's bitmap faces, the scalable faces at several sizes, each in every shade, and a browser's pages).
    const bool table = qEnvironmentVariableIntValue("REDACT_TABLE") == 1;
    struct Face {
        QStringList arguments;
        Shade shade;
    };
    std::vector<Face> faces;
    if (table) {
        std::vector<QStringList> all{{}, {"-fn", "7x14"}, {"-fn", "8x13"}, {"-fn", "9x15"}, {"-fn", "10x20"}};
        for (const char* size : {"9", "10", "11", "12"})
            all.push_back({"-fa", "DejaVu Sans Mono", "-fs", size});
        all.push_back({"-fa", "Liberation Mono", "-fs", "10"});
        all.push_back({"-fa", "JetBrains Mono", "-fs", "10"});
        for (const QStringList& face : all)
            for (Shade shade : {Shade::Plain, Shade::Reverse, Shade::Coloured})
                faces.push_back({face, shade});
    } else {
        faces = {{{}, Shade::Plain},
                 {{"-fa", "DejaVu Sans Mono", "-fs", "10"}, Shade::Coloured},
                 {{"-fa", "Liberation Mono", "-fs", "10"}, Shade::Reverse},
                 {{"-fa", "JetBrains Mono", "-fs", "10"}, Shade::Plain}};
    }
    desktop->start("xterm", {"-geometry", "20x3+1000+650", "-title", "other"});
    ASSERT_NE(desktop->waitVisible("^other$", true, 8000), 0u);
    for (const Face& face : faces) {
        const QString name = (face.arguments.isEmpty() ? QStringLiteral("fixed") : face.arguments.join(u' ')) +
                             (face.shade == Shade::Reverse    ? QStringLiteral(" -rv")
                              : face.shade == Shade::Coloured ? QStringLiteral(" coloured")
                                                              : QString());
        SCOPED_TRACE(name.toStdString());
        const QString script = desktop->home() + "/secrets.sh";
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(secretsScript(face.shade).toUtf8());
        file.close();
        QStringList arguments = face.arguments;
        if (face.shade == Shade::Reverse)
            arguments << "-rv";
        if (face.shade == Shade::Coloured)
            arguments << "-bg"
                      << "#1c1c1c"
                      << "-fg"
                      << "#d0d0d0";
        const int rows = int(secretRows().size()) + 3;
        QProcess* xterm =
            desktop->start("xterm", arguments + QStringList{"-geometry", QStringLiteral("100x%1+2+40").arg(rows),
                                                            "-title", "secrets", "-e", "sh", script});
        const quint32 window = desktop->waitVisible("^secrets$", true, 8000);
        ASSERT_NE(window, 0u);
        // Another window has the focus: the terminal's title bar in its inactive shade, its cursor hollow.
        desktop->xdotool({"search", "--name", "^other$", "windowactivate"});
        redactUnderPointer(window, name);
        xterm->kill();
        desktop->waitVisible("^secrets$", false);
    }
    if (table) {
        const QString browser = QStandardPaths::findExecutable("chromium");
        for (const bool dark : {false, true})
            for (const int zoom : {1, 2}) {
                const QString name = QStringLiteral("chromium %1 %2x").arg(dark ? "dark" : "light").arg(zoom);
                SCOPED_TRACE(name.toStdString());
                QFile html(desktop->home() + "/page.html");
                ASSERT_TRUE(html.open(QIODevice::WriteOnly | QIODevice::Truncate));
                QString body = QStringLiteral("<html><head><title>secrets</title></head><body style='font: 14px "
                                              "sans-serif; margin: 16px; background: %1; color: %2'>")
                                   .arg(dark ? "#1f1f1f" : "#ffffff", dark ? "#e0e0e0" : "#202020");
                for (const SecretRow& row : secretRows())
                    body += "<div>" + row.before.toHtmlEscaped() +
                            (QString(row.kind) == "token in link" ? "<a href='#'>" + row.secret + "</a>"
                                                                  : row.secret.toHtmlEscaped()) +
                            row.after.toHtmlEscaped() + "</div>";
                html.write(body.toUtf8());
                html.close();
                QProcess* chromium = desktop->start(
                    browser, {"--no-sandbox", "--disable-gpu", "--no-first-run",
                              "--user-data-dir=" + desktop->home() + "/chromium",
                              QStringLiteral("--force-device-scale-factor=%1").arg(zoom), "--window-size=1100,720",
                              "--window-position=2,20", "--app=file://" + html.fileName()});
                const quint32 window = desktop->waitVisible("^secrets$", true, 30000);
                ASSERT_NE(window, 0u);
                Desktop::pause(1500);
                desktop->xdotool({"search", "--name", "^other$", "windowactivate"});
                redactUnderPointer(window, name);
                chromium->kill();
                desktop->waitVisible("^secrets$", false);
            }
    }
}

// Closed the moment the redaction starts: the card goes, and the page is written before the run reports.
TEST_F(PdfRedactE2E, ClosingTheCardRightAfterRedactWritesTheRedactedPage) {
    const QString source = desktop->home() + "/Secrets.pdf";
    writeSecretsPdf(source);
    const quint32 card = desktop->openCard(source);
    ASSERT_NE(card, 0u) << desktop->appStderr().toStdString();
    desktop->waitToast(false, 4000);
    const QString pdf = desktop->shotsFolder() + "/Secrets.pdf";
    ASSERT_TRUE(pdfText(pdf).contains("example"));
    clickRedact(card);
    closeCard(card);
    EXPECT_TRUE(
        Desktop::waitUntil([&] { return desktop->visibleWindow(QStringLiteral("^Pictolarium Card$")) == 0; }, 3000));
    ASSERT_TRUE(Desktop::waitUntil([&] { return !pdfText(pdf).contains("example"); }, 90000, 200))
        << desktop->appStderr().toStdString();
    desktop->screenshot(Desktop::shotsDir() + "/pdf-closed-while-redacting.png");
    expectNothingReadable(pdf);
}

// The display going away (a logout) with a redacted page on a PDF card: it is written before the program ends,
// also when the redaction is still under way.
TEST_F(PdfRedactE2E, ThePageOnTheCardIsWrittenWhenTheDisplayGoesAway) {
    const struct {
        const char* what;
        bool midRun;
    } cases[] = {{"after the run", false}, {"300 ms into the run", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!desktop) {
            start();
            ASSERT_FALSE(HasFatalFailure());
        }
        const QString source = desktop->home() + "/Secrets.pdf";
        writeSecretsPdf(source);
        const quint32 card = desktop->openCard(source);
        ASSERT_NE(card, 0u) << desktop->appStderr().toStdString();
        desktop->waitToast(false, 4000);
        const QString pdf = desktop->shotsFolder() + "/Secrets.pdf";
        clickRedact(card);
        if (!c.midRun) {
            ASSERT_TRUE(Desktop::waitUntil(
                [&] { return QFileInfo::exists(desktop->shotsFolder() + "/.pages/Secrets p1 redacted.png"); }, 90000,
                200));
            // Saved last: the document holds every covered page by now, the shown one too.
            Desktop::pause(1000);
            ASSERT_FALSE(pdfText(pdf).split('\n').first().contains("example")) << "the shown page is written";
        }
        QProcess* app = desktop->app();
        desktop->killDisplay();
        ASSERT_TRUE(app->waitForFinished(60000));
        EXPECT_TRUE(desktop->appStderr().contains("the display went away")) << desktop->appStderr().toStdString();
        expectNothingReadable(pdf);
        desktop.reset();
    }
}

// A browser's printout with its first page turned sideways, redacted on the card: its words are read the way they
// run, and by the time the redaction reports, with the card still open, a reader takes no secret from its pages.
TEST_F(PdfRedactE2E, ABrowsersPrintoutTurnedSidewaysIsRedacted) {
    const QString browser = QStandardPaths::findExecutable("chromium");
    if (browser.isEmpty())
        GTEST_SKIP() << "no chromium installed (scripts/install-deps.sh installs it)";
    const QString home = desktop->home(), printed = home + "/printed.pdf";
    QFile html(home + "/letter.html");
    ASSERT_TRUE(html.open(QIODevice::WriteOnly));
    html.write("<html><head><title>Letter</title></head><body style='font: 22px sans-serif; margin: 60px'>"
               "<div style='page-break-after: always'><h1>Your account</h1><p>Write to jane.doe@example.com with "
               "questions about this letter.</p><p>Card 4111 1111 1111 1111 is on file for the yearly fee.</p>"
               "<p>Everything else about the account stays as it was agreed last spring.</p></div>"
               "<h1>Your details</h1><p>Please check them below.</p>");
    html.close();
    int code = -1;
    desktop->run(browser,
                 {"--headless", "--no-sandbox", "--disable-gpu", "--no-pdf-header-footer",
                  "--user-data-dir=" + home + "/chromium", "--print-to-pdf=" + printed, "file://" + html.fileName()},
                 &code, 60000);
    ASSERT_TRUE(QFileInfo::exists(printed)) << code;
    const QStringList secrets{"jane.doe@example.com", "4111 1111 1111 1111"};
    const struct {
        const char* name;
        const char* turn; // qpdf's argument that turns the first page
    } rows[] = {{"Right", "--rotate=+90:1"}, {"Left", "--rotate=+270:1"}};
    quint32 previous = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.turn);
        const QString source = home + "/" + row.name + ".pdf";
        desktop->run("qpdf", {row.turn, printed, source}, &code);
        ASSERT_EQ(code, 0);
        const quint32 card = desktop->openCard(source, previous);
        ASSERT_NE(card, 0u) << desktop->appStderr().toStdString();
        desktop->waitToast(false, 4000);
        const QString pdf = desktop->shotsFolder() + "/" + row.name + ".pdf";
        const QByteArray untouched = Desktop::digest(pdf);
        clickRedact(card);
        ASSERT_TRUE(Desktop::waitUntil([&] { return Desktop::digest(pdf) != untouched; }, 120000, 200))
            << desktop->appStderr().toStdString();
        // The run reports just after the write.
        Desktop::pause(1500);
        desktop->screenshot(Desktop::shotsDir() + QStringLiteral("/pdf-sideways-%1.png").arg(row.name));
        const QString text = pdfText(pdf);
        for (const QString& secret : secrets)
            EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in " << text.toStdString();
        EXPECT_TRUE(text.contains("Your details")) << "page 2 stays " << text.toStdString();
        desktop->run("qpdf", {"--check", pdf}, &code);
        EXPECT_EQ(code, 0);
        closeCard(card);
        previous = card;
        Desktop::waitUntil([&] { return desktop->visibleWindow(QStringLiteral("^Pictolarium Card$")) == 0; }, 15000);
    }
}
