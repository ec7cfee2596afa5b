#include "CardFixtures.h"
#include "PdfDocs.h"
#include "card/RedactMarks.h"
#include "card/RedactReview.h"
#include "card/RenamePanel.h"
#include "ui/GhostButton.h"
#include "ui/Pill.h"

#include "text/TextVision.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPdfDocument>
#include <QPdfWriter>
#include <QProcess>

#include <functional>
#include <optional>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <sys/stat.h>

using namespace CardFixtures;
using namespace PdfDocs;

namespace {

// A white picture with an e-mail address and a card number in plain dark type; or a transparent one with the
// same in `ink`.
QUrl secrets(const QTemporaryDir& dir, bool withText = true, std::optional<QColor> ink = std::nullopt) {
    QImage image(900, 200, ink ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(ink ? Qt::transparent : Qt::white);
    if (withText) {
        QPainter painter(&image);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPixelSize(26);
        painter.setFont(font);
        painter.setPen(ink.value_or(QColor(20, 20, 20)));
        painter.drawText(30, 60, QStringLiteral("Write to jane.doe@example.com today"));
        painter.drawText(30, 140, QStringLiteral("Card 4111 1111 1111 1111 expires soon"));
    }
    return ShotFiles::write(image, QUrl::fromLocalFile(dir.filePath(QStringLiteral("Notes.png"))));
}

// Four pages; an e-mail address on the first and a card number on the third.
QString pdfWithSecrets(const QTemporaryDir& dir) {
    return pdfOf(dir, QStringLiteral("Four.pdf"),
                 {QStringLiteral("Mail jane.doe@example.com now"), QStringLiteral("Nothing here"),
                  QStringLiteral("Card 4111 1111 1111 1111 ok"), QStringLiteral("The end")});
}

// Two pages: an address in the first page's words; on the second only a filled form field holding another and a
// note holding a telephone number, each drawn by its appearance as viewers show it. The title, subject, keywords, XMP
// title and outline name the first address.
QString pdfWithFields(const QTemporaryDir& dir) {
    const QString path = pdfOf(dir, QStringLiteral("Form.pdf"),
                               {QStringLiteral("Mail jane.doe@example.com now"), QStringLiteral("Your details")});
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(pdf).getAllPages();
    const auto parse = [&pdf](const std::string& text) {
        return pdf.makeIndirectObject(QPDFObjectHandle::parse(&pdf, text));
    };
    QPDFObjectHandle font = parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    QPDFObjectHandle look =
        QPDFObjectHandle::newStream(&pdf, "/Tx BMC BT /Helv 16 Tf 0 g 4 8 Td (ann.lee@example.org) Tj ET EMC");
    look.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    look.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    look.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 330 30]"));
    look.getDict().replaceKey("/Resources",
                              QPDFObjectHandle::parse(&pdf, "<< /Font << /Helv " + font.unparse() + " >> >>"));
    QPDFObjectHandle field = parse("<< /Type /Annot /Subtype /Widget /FT /Tx /T (mail) /V (ann.lee@example.org) "
                                   "/Rect [30 400 360 430] /F 4 /AP << /N " +
                                   look.unparse() + " >> /P " + pages[1].getObjectHandle().unparse() + " >>");
    // A note beside it, drawn by its own appearance.
    QPDFObjectHandle noteLook = look.copyStream();
    noteLook.replaceStreamData("BT /Helv 16 Tf 0 g 4 8 Td (+49 30 1234 5678) Tj ET", QPDFObjectHandle::newNull(),
                               QPDFObjectHandle::newNull());
    QPDFObjectHandle note =
        parse("<< /Type /Annot /Subtype /FreeText /Rect [30 300 360 330] /F 4 /DA (0 g /Helv 16 Tf) "
              "/AP << /N " +
              pdf.makeIndirectObject(noteLook).unparse() + " >> >>");
    pages[1].getObjectHandle().replaceKey("/Annots", QPDFObjectHandle::newArray({field, note}));
    QPDFObjectHandle root = pdf.getRoot();
    root.replaceKey("/AcroForm", QPDFObjectHandle::parse(&pdf, "<< /Fields [" + field.unparse() + "] >>"));
    QPDFObjectHandle outlines = parse("<< /Type /Outlines /Count 1 >>");
    QPDFObjectHandle entry = parse("<< /Title (Write to jane.doe@example.com) /Parent " + outlines.unparse() +
                                   " /Dest [" + pages[0].getObjectHandle().unparse() + " /Fit] >>");
    outlines.replaceKey("/First", entry);
    outlines.replaceKey("/Last", entry);
    root.replaceKey("/Outlines", outlines);
    pdf.getTrailer().replaceKey("/Info", parse("<< /Title (Notes for jane.doe@example.com) /Subject (Mail "
                                               "jane.doe@example.com) /Keywords (notes, jane.doe@example.com) >>"));
    QPDFObjectHandle xmp = QPDFObjectHandle::newStream(
        &pdf,
        "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
        "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title><rdf:Alt>"
        "<rdf:li xml:lang=\"x-default\">Notes for jane.doe@example.com</rdf:li></rdf:Alt></dc:title>"
        "</rdf:Description></rdf:RDF></x:xmpmeta>");
    xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
    xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
    root.replaceKey("/Metadata", xmp);
    writtenOver(pdf, path);
    return path;
}

// Whether a long dark block lies across the row of the third page's card number.
bool numberCovered(const QImage& page) {
    int dark = 0;
    for (int x = 0; x < page.width(); ++x)
        dark += qGray(page.pixel(x, 125)) < 40;
    return dark > page.width() / 4;
}

struct ReviewCard : Card {
    explicit ReviewCard(const QUrl& file, std::shared_ptr<PDFSession> pdf = nullptr)
        : Card(file, std::move(pdf), QStringLiteral("Notes")) {}
    bool waitCommitted() const {
        return QTest::qWaitFor([this] { return !view()->reviewState()->committing; }, 10000);
    }
    // A click on a review box's centre.
    void clickBox(int i) const {
        RedactReview* review = view()->reviewState();
        const QPoint at = review->markRect(review->rs->boxes[size_t(i)]).center().toPoint();
        QTest::mousePress(view(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(view(), Qt::LeftButton, {}, at);
    }
};

} // namespace

TEST(RedactCard, EscapeBacksOutOfTheReviewOneStepAtATime) {
    QTemporaryDir dir;
    const QUrl original = secrets(dir, false);
    QImage painted(QImage(original.toLocalFile()));
    const QUrl redacted = ShotFiles::savePNG(painted, original, QStringLiteral("redacted"));
    RedactMarks::store().insert(redacted.toLocalFile(), RedactMarks::State{original, {{0.1, 0.7, 0.2, 0.2}}});
    ReviewCard card(redacted);
    card.view()->toggleLarge();
    ASSERT_TRUE(card.view()->isLarge());
    EXPECT_EQ(card.view()->barLabel->text(), QStringLiteral("1 box \u00b7 click one to edit"));
    card.view()->addBoxButton->click();
    card.view()->escapePressed();
    EXPECT_FALSE(card.view()->reviewState()->drawMode()) << "drawing off first";
    card.clickBox(0);
    ASSERT_TRUE(card.waitCommitted());
    ASSERT_TRUE(card.view()->reviewState()->selMark.has_value());
    card.view()->escapePressed();
    EXPECT_FALSE(card.view()->reviewState()->selMark.has_value());
    EXPECT_TRUE(card.view()->isLarge());
    card.view()->escapePressed();
    EXPECT_FALSE(card.view()->isLarge());
    EXPECT_FALSE(card.panel->isClosed());
    card.view()->escapePressed();
    EXPECT_TRUE(card.panel->isClosed());
}

TEST(RedactCard, ReviewWithoutFindingsAndLosingTheOriginal) {
    QTemporaryDir dir;
    const QUrl source = secrets(dir, false);
    ReviewCard card(source);
    card.view()->redact();
    card.settle();
    EXPECT_EQ(toastText(), QStringLiteral("Nothing sensitive found"));
    EXPECT_EQ(card.view()->shot().fileURL, source);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);

    // The review still opens, empty; a box drawn by hand writes a new redacted file.
    card.view()->toggleLarge();
    EXPECT_EQ(card.view()->barLabel->text(), QStringLiteral("0 boxes \u00b7 click one to edit"));
    card.view()->addBoxButton->click();
    const QRectF image = card.view()->imageRect();
    QTest::mousePress(card.view(), Qt::LeftButton, {}, image.topLeft().toPoint() + QPoint(20, 20));
    QTest::mouseMove(card.view(), image.topLeft().toPoint() + QPoint(80, 50));
    QTest::mouseRelease(card.view(), Qt::LeftButton, {}, image.topLeft().toPoint() + QPoint(80, 50));
    ASSERT_TRUE(card.waitCommitted());
    const QUrl redacted = card.view()->shot().fileURL;
    EXPECT_EQ(redacted.fileName(), QStringLiteral("Notes redacted.png"));
    ASSERT_TRUE(RedactMarks::find(redacted));

    // The unredacted file vanished: the next render says so and the card and record stay.
    QFile::remove(source.toLocalFile());
    card.clickBox(0);
    ASSERT_TRUE(card.waitCommitted());
    EXPECT_EQ(toastText(), QStringLiteral("Can't read Notes.png"));
    EXPECT_EQ(card.view()->shot().fileURL, redacted);
    EXPECT_TRUE(RedactMarks::find(redacted));

    // Renamed, the redacted file keeps its record.
    const QUrl renamed = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Renamed.png")));
    ASSERT_TRUE(QFile::rename(redacted.toLocalFile(), renamed.toLocalFile()));
    Shot moved = card.view()->shot();
    moved.fileURL = renamed;
    card.view()->apply(moved);
    EXPECT_TRUE(RedactMarks::find(renamed));
    EXPECT_FALSE(RedactMarks::find(redacted));
}

TEST(RedactCard, TransparentPicturesAreSearchedOnEveryGround) {
    // White letters on nothing show on the card's dark ground (Copy Text reads them there); dark ones on a page.
    for (const QColor ink : {QColor(Qt::white), QColor(20, 20, 20), QColor(250, 200, 40)}) {
        SCOPED_TRACE(ink.name().toStdString());
        QTemporaryDir dir;
        ReviewCard card(secrets(dir, true, ink));
        card.view()->redact();
        card.settle();
        EXPECT_TRUE(toastText().endsWith(QStringLiteral(" items redacted \u00b7 double-click the picture to review")))
            << toastText().toStdString();
        const QImage redacted(dir.filePath(QStringLiteral("Notes redacted.png")));
        ASSERT_FALSE(redacted.isNull());
        EXPECT_TRUE(redacted.hasAlphaChannel());
        EXPECT_EQ(qAlpha(redacted.pixel(5, 5)), 0) << "the ground stays transparent";
        EXPECT_EQ(qAlpha(redacted.pixel(200, 50)), 255) << "the address is covered";
        EXPECT_EQ(qAlpha(redacted.pixel(200, 130)), 255) << "the number is covered";
    }
}

TEST(RedactCard, OtherPdfPagesAreRedactedInTheFileOrTheRunFails) {
    QTemporaryDir dir;
    const QString path = pdfWithSecrets(dir);
    {
        const auto session = PDFSession::open(QUrl::fromLocalFile(path));
        ReviewCard card(session->render(0).url, session);
        card.view()->redact();
        card.settle();
        EXPECT_EQ(toastText(),
                  QStringLiteral("2 items redacted on 2 of 4 pages \u00b7 double-click the picture to review"));
        EXPECT_EQ(card.view()->shot().fileURL.fileName(), QStringLiteral("Four p1 redacted.png"));
        // The third page is now a picture with the number covered; the shown document was opened again.
        EXPECT_TRUE(numberCovered(session->render(2).image));
        EXPECT_EQ(session->pageCount(), 4);
    }

    // A PDF that may not be changed: the run fails with the write's message, and nothing is made.
    QTemporaryDir other;
    const QString locked = pdfWithSecrets(other);
    const auto session = PDFSession::open(QUrl::fromLocalFile(locked));
    ReviewCard card(session->render(0).url, session);
    ::chmod(QFile::encodeName(locked).constData(), 0444);
    card.view()->redact();
    card.settle();
    EXPECT_EQ(toastText(), QStringLiteral("Couldn't write Four.pdf: Permission denied"));
    EXPECT_EQ(card.view()->shot().fileURL.fileName(), QStringLiteral("Four p1.png"));
    EXPECT_FALSE(QFileInfo::exists(other.filePath(QStringLiteral(".pages/Four p1 redacted.png"))));
    EXPECT_TRUE(RedactMarks::store().isEmpty() || !RedactMarks::find(card.view()->shot().fileURL));

    // A page the decoding child cannot draw (the last) was not searched: the run fails rather than count it
    // clean, and the third page it had already painted does not reach the file with a later write.
    QTemporaryDir third;
    const auto drawn = PDFSession::open(QUrl::fromLocalFile(pdfWithSecrets(third)));
    const QUrl page = drawn->render(0).url;
    ReviewCard shown(page, drawn);
    {
        const ChildScript refuses(third, "[ \"${3%%;*}\" = 3 ] && exit 1");
        shown.view()->redact();
        shown.settle();
    }
    EXPECT_TRUE(toastText().startsWith(QStringLiteral("Can't scan page 4: "))) << toastText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(third.filePath(QStringLiteral(".pages/Four p1 redacted.png"))));
    repaint(page, Qt::green);
    ASSERT_TRUE(drawn->commit(page)) << drawn->failure().toStdString();
    EXPECT_FALSE(numberCovered(drawn->render(2).image)) << "the number is shown as it was";
}

// A field's value and a note are drawn as viewers draw them, and found; the document's title, subject, keywords,
// metadata and outline lose what is found in them, and keep the rest.
TEST(RedactCard, AFilledFieldAndTheDocumentsOwnWordsAreRedactedToo) {
    QTemporaryDir dir;
    const QString path = pdfWithFields(dir);
    const auto session = PDFSession::open(QUrl::fromLocalFile(path));
    ReviewCard card(session->render(0).url, session);
    card.view()->redact();
    card.settle();
    EXPECT_EQ(toastText(),
              QStringLiteral("3 items redacted on 2 of 2 pages \u00b7 double-click the picture to review"));
    const std::optional<QStringList> words = PdfRewrite::strings(path, 10000);
    ASSERT_TRUE(words);
    EXPECT_EQ(words->join(u'|').toStdString(), "notes, |Mail |Notes for |Write to ");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("ann.lee")) << "the field's value left the file";
}

TEST(RedactCard, ClosingWhileOtherPagesAreRedactedLeavesOneWholeDocument) {
    QTemporaryDir dir;
    const QString path = pdfWithSecrets(dir);
    const auto session = PDFSession::open(QUrl::fromLocalFile(path));
    const QUrl page = session->render(0).url;
    ReviewCard card(page, session);
    repaint(page, Qt::green);
    card.view()->redact();
    // The close commits the shown page into the same document while the worker replaces page 3.
    card.panel->close();
    card.settle();
    ASSERT_TRUE(PDFSession::waitForBackground(30000));
    const auto reopened = PDFSession::open(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->pageCount(), 4);
    EXPECT_EQ(reopened->render(0).image.pixelColor(5, 5), QColor(Qt::green));
}

TEST(RedactCard, RenamingFromTheCardKeepsTheReviewWorking) {
    QTemporaryDir dir;
    const QUrl source = secrets(dir);
    ReviewCard card(source);
    card.view()->redact();
    card.settle();
    const QUrl redacted = card.view()->shot().fileURL;
    ASSERT_EQ(redacted.fileName(), QStringLiteral("Notes redacted.png"));
    const std::optional<RedactMarks::State> before = RedactMarks::find(redacted);
    ASSERT_TRUE(before && !before->boxes.empty());

    // The card's rename box: the record goes with the file.
    card.view()->rename();
    ASSERT_TRUE(QTest::qWaitFor([] { return RenamePanel::current() != nullptr; }, 20000));
    RenamePanel::current()->field->setText(QStringLiteral("Safe"));
    RenamePanel::current()->commit();
    const QUrl renamed = card.view()->shot().fileURL;
    ASSERT_EQ(renamed.fileName(), QStringLiteral("Safe.png"));
    EXPECT_FALSE(RedactMarks::find(redacted));
    ASSERT_TRUE(RedactMarks::find(renamed));
    EXPECT_EQ(RedactMarks::find(renamed)->boxes.size(), before->boxes.size());

    // Unredacting a box in the review renders the renamed file again, not a second redacted copy.
    const size_t boxes = before->boxes.size();
    ASSERT_GE(boxes, 2u);
    card.view()->toggleLarge();
    ASSERT_TRUE(card.view()->reviewState()->rs);
    const auto unredactFirst = [&] {
        card.clickBox(0);
        ASSERT_TRUE(card.waitCommitted());
        card.view()->deleteSelected();
        ASSERT_TRUE(card.waitCommitted());
    };
    unredactFirst();
    EXPECT_EQ(card.view()->shot().fileURL, renamed);
    EXPECT_EQ(RedactMarks::find(renamed)->boxes.size(), boxes - 1);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{"Notes.png", "Safe.png"}));

    // The unredacted file renamed as well (as the basket does): the record renders from its new name.
    const QUrl plain = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Plain.png")));
    ASSERT_TRUE(QFile::rename(source.toLocalFile(), plain.toLocalFile()));
    RedactMarks::moved(source, plain);
    EXPECT_EQ(RedactMarks::find(renamed)->original, plain);
    unredactFirst();
    EXPECT_NE(toastText(), QStringLiteral("Can't read Notes.png"));
    if (boxes > 2)
        EXPECT_EQ(RedactMarks::find(renamed)->boxes.size(), boxes - 2);
    else // the last box gone: the card shows the unredacted file
        EXPECT_EQ(card.view()->shot().fileURL, plain);
}

TEST(RedactCard, NothingRedactedReadsInARealTerminalCapture) {
    // A real 10x20 xterm capture with a card number and a token wrapped; some lines read only once the rest is covered.
    QTemporaryDir dir;
    const QString capture = dir.filePath(QStringLiteral("Terminal.png"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(CARD_FIXTURES_DIR "/xterm-10x20.png"), capture));
    ReviewCard card(QUrl::fromLocalFile(capture));
    card.view()->redact();
    card.settle();
    EXPECT_TRUE(toastText().endsWith(QStringLiteral(" items redacted \u00b7 double-click the picture to review")))
        << toastText().toStdString();
    const QString redacted = dir.filePath(QStringLiteral("Terminal redacted.png"));
    ASSERT_EQ(card.view()->shot().fileURL.toLocalFile(), redacted);
    QString ours;
    for (const TextVision::Line& line : TextVision::lines(QImage(redacted)))
        ours += line.text;
    ours.remove(u' ');
    for (const char* secret :
         {"billing", "jonas", "weber", "4012", "8888", "1881", "DE89", "3704", "0532", "+49",  "5678", "sk_live",
          "HxQp",    "aBcDe", "eyJ",   "kZx2", "1bN3", "4111", "1111", "Wq3R", "v8Lm", "6uJ0", "iZo1", "VtQy"})
        EXPECT_FALSE(ours.contains(QLatin1String(secret))) << secret << " in " << ours.toStdString();
    for (const char* word : {"Contact", "invoices", "Payment", "Hello", "Friday"})
        EXPECT_TRUE(ours.contains(QLatin1String(word))) << word << " in " << ours.toStdString();
}

// A one-page PDF showing nothing in its page's words, `shown` being drawn by what `add` puts on that page.
std::string innerDrawing(const std::string& shown,
                         const std::function<void(QPDF&, QPDFObjectHandle page, QPDFObjectHandle drawing)>& add) {
    const std::string bytes = pdfBytes("", "Plan");
    QPDF pdf;
    pdf.processMemoryFile("inner", bytes.data(), bytes.size());
    QPDFObjectHandle page = QPDFPageDocumentHelper(pdf).getAllPages().front().getObjectHandle();
    QPDFObjectHandle drawing = QPDFObjectHandle::newStream(&pdf, "BT /F1 9 Tf 2 5 Td (" + shown + ") Tj ET");
    drawing.getDict().replaceKey("/Resources", page.getKey("/Resources").shallowCopy());
    add(pdf, page, drawing);
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> out = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(out->getBuffer()), out->getSize());
}

// After Redact on a PDF, no secret found anywhere (on a page, in the details, notes, fields, outline) is left in
// any string of the file, and the file holds the shown page covered by the time the run reports; fields and notes
// without an appearance are drawn as viewers draw them, and pages turned sideways are read the way their text runs.
TEST(RedactCard, NoSecretFoundAnywhereStaysInThePdf) {
    using Edit = std::function<void(QPDF&, std::vector<QPDFPageObjectHelper>&)>;
    const QString mail = QStringLiteral("jane.doe@example.com"), card = QStringLiteral("4111 1111 1111 1111");
    const QString lines = QStringLiteral("Quarterly billing|Mail jane.doe@example.com for invoices|Card 4111 1111 1111 "
                                         "1111 on file|The rest of this page is plain prose.");
    struct Row {
        const char* what;
        QStringList pages;
        Edit edit;
        QString toast; // what the message says
        QStringList gone;
        QRectF drawn = {};   // on page 2 before the run, in points
        QString copied = {}; // what Copy Text on the shown page holds
        Unseen unseen = {};
        QRectF covered = {}; // on page 2 after the run, in points: dark
        bool cut = false;    // the card shows the top half of page 1
        std::string title{}; // an update in place makes this the title; one update for each of several (`|`)
    };
    // A card number in a form field on page 2 that has no appearance of its own.
    const auto bareField = [&card](const char* what, bool viewerDraws) {
        return Row{what,
                   {QStringLiteral("Nothing here"), QStringLiteral("Your details")},
                   [viewerDraws](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
                       addBareField(pdf, pages[1], "4111 1111 1111 1111", viewerDraws);
                   },
                   QStringLiteral(" redacted on 1 of 2 pages"),
                   {card},
                   QRectF(30, 300, 300, 30)};
    };
    // An address drawn left of page `page`, where no picture of it reaches but a reader of its text still reads it.
    const auto offPage = [](const char* what, int page) {
        return Row{what,
                   {QStringLiteral("Nothing here"), QStringLiteral("The end")},
                   [page](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
                       QPDFPageObjectHelper& at = pages[size_t(page)];
                       QPDFObjectHandle resources = at.getAttribute("/Resources", true);
                       QPDFObjectHandle fonts = resources.getKey("/Font");
                       fonts = fonts.isDictionary() ? fonts.shallowCopy() : QPDFObjectHandle::newDictionary();
                       fonts.replaceKey("/Off", made(pdf, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
                       resources.replaceKey("/Font", fonts);
                       at.addPageContents(
                           QPDFObjectHandle::newStream(&pdf, "BT /Off 14 Tf -900 300 Td (Write to ola.berg@example.no) "
                                                             "Tj ET"),
                           false);
                   },
                   QStringLiteral("1 item redacted on 1 of 2 pages"),
                   {QStringLiteral("ola.berg@example.no")}};
    };
    const Row rows[] = {
        {"the author, the metadata's creator and a note on another page",
         {QStringLiteral("Mail jane.doe@example.com now"), QStringLiteral("Nothing here")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
             setInfo(pdf, "/Author (jane.doe@example.com) /Creator (Jane jane.doe@example.com)");
             QPDFObjectHandle xmp = QPDFObjectHandle::newStream(
                 &pdf, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description><dc:creator><rdf:Seq>"
                       "<rdf:li>jane.doe@example.com</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF>"
                       "</x:xmpmeta>");
             xmp.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/Metadata"));
             xmp.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/XML"));
             pdf.getRoot().replaceKey("/Metadata", xmp);
             addAnnotation(pages[1], made(pdf, "<< /Type /Annot /Subtype /Text /Rect [30 500 50 520] /Contents "
                                               "(Ask jane.doe@example.com, card 4111 1111 1111 1111) >>"));
         },
         QStringLiteral("2 items redacted on 1 of 2 pages"),
         {mail, card}},
        {"a secret only in the title",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) { setInfo(pdf, "/Title (Report for ann.lee@example.org)"); },
         QStringLiteral("1 item redacted \u00b7"),
         {QStringLiteral("ann.lee@example.org")}},
        {"a title holding a key twice, a token in a bookmark three levels down",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
             setInfo(pdf, "/Title (Keys sk_live_4eC39HqLyjWDarjtT1zdp7dc and sk_live_4eC39HqLyjWDarjtT1zdp7dc)");
             QPDFObjectHandle root = made(pdf, "<< /Type /Outlines >>"), parent = root;
             for (const char* title : {"Chapter", "Section", "Deep ghp_16C7e42F292c6912E7710c838347Ae178B4a"}) {
                 QPDFObjectHandle item = made(pdf, std::string("<< /Title (") + title + ") /Dest [" +
                                                       pages[0].getObjectHandle().unparse() + " /Fit] >>");
                 item.replaceKey("/Parent", parent);
                 parent.replaceKey("/First", item);
                 parent.replaceKey("/Last", item);
                 parent = item;
             }
             pdf.getRoot().replaceKey("/Outlines", root);
         },
         QStringLiteral("2 items redacted \u00b7"),
         {QStringLiteral("sk_live_4eC39"), QStringLiteral("ghp_16C7e42")}},
        bareField("a field without an appearance", false),
        {"a note without an appearance",
         {QStringLiteral("Nothing here"), QStringLiteral("Your details")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
             addAnnotation(pages[1], made(pdf, "<< /Type /Annot /Subtype /FreeText /Rect [30 200 330 230] /F 4 /DA "
                                               "(/Helv 14 Tf 0 g) /Contents (Ring +49 30 1234 5678) >>"));
         },
         QStringLiteral(" redacted on 1 of 2 pages"),
         {QStringLiteral("+49 30 1234 5678")},
         QRectF(30, 200, 300, 30)},
        bareField("a form that asks the viewer to draw its values", true),
        offPage("an address drawn off the page shown", 0),
        offPage("an address drawn off another page", 1),
        {"an address in white on another page",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF&, std::vector<QPDFPageObjectHelper>&) {},
         QStringLiteral("1 item redacted on 1 of 2 pages"),
         {QStringLiteral("ola.berg@example.no")},
         {},
         {},
         {1, Qt::white, 14, QStringLiteral("Write to ola.berg@example.no")}},
        {"an address in white on another page cut to a part of itself",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF&, std::vector<QPDFPageObjectHelper>& pages) {
             pages[1].getObjectHandle().replaceKey("/CropBox", QPDFObjectHandle::parse("[20 40 420 595]"));
         },
         QStringLiteral("1 item redacted on 1 of 2 pages"),
         {QStringLiteral("ola.berg@example.no")},
         {},
         {},
         {1, Qt::white, 14, QStringLiteral("Write to ola.berg@example.no")},
         QRectF(80, 152, 80, 8)},
        {"an address in white on another page turned upside down",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF&, std::vector<QPDFPageObjectHelper>& pages) { pages[1].rotatePage(180, true); },
         QStringLiteral("1 item redacted on 1 of 2 pages"),
         {QStringLiteral("ola.berg@example.no")},
         {},
         {},
         {1, Qt::white, 14, QStringLiteral("Write to ola.berg@example.no")}},
        {"an address in white on the page shown, its picture cut to another shape",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF&, std::vector<QPDFPageObjectHelper>&) {},
         QStringLiteral("1 item redacted on 1 of 2 pages \u00b7 some text may still be readable"),
         {QStringLiteral("ola.berg@example.no")},
         {},
         {},
         {0, Qt::white, 14, QStringLiteral("Write to ola.berg@example.no")},
         {},
         true},
        {"a PDF attached inside an attached PDF, its page and title holding secrets",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) {
             attach(pdf, pdfBytes("", "Plan",
                                  pdfBytes("BT /F1 12 Tf 30 500 Td [(Write to ola.be) -20 (rg@exam)] TJ 20 0 Td "
                                           "(ple.no) Tj ET",
                                           "Card 4111 1111 1111 1111")));
         },
         QStringLiteral("2 items redacted \u00b7 double"),
         {QStringLiteral("ola.berg@example.no"), QStringLiteral("rg@exam"), QStringLiteral("ple.no"), card}},
        {"an attached PDF whose glyph numbers its font maps to letters, as browsers print",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) {
             attach(pdf,
                    pdfBytes("BT /F1 12 Tf 30 500 Td "
                             "<00380053004A0055004600010055005000010050004D0042000F00430046005300480021004600590042004E"
                             "0051004D0046000F004F0050> Tj ET",
                             "Plan", {}, "<< /Type /Font /Subtype /Type0 /BaseFont /Glyphs /Encoding /Identity-H >>",
                             "1 begincodespacerange <0000> <FFFF> endcodespacerange 1 beginbfrange <0001> <005F> "
                             "<0020> endbfrange"));
         },
         QStringLiteral("1 item redacted \u00b7 double"),
         {QStringLiteral("ola.berg@example.no")}},
        {"an attached PDF in a plain font whose map gives other letters than its bytes",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) {
             attach(pdf, pdfBytes("BT /F1 12 Tf 30 500 Td (Xsjuf!up!pmb/cfshAfybnqmf/op) Tj ET", "Plan", {},
                                  "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
                                  "1 begincodespacerange <00> <FF> endcodespacerange 1 beginbfrange <21> <7F> <0020> "
                                  "endbfrange"));
         },
         QStringLiteral("1 item redacted \u00b7 double"),
         {QStringLiteral("ola.berg@example.no")}},
        {"an attached PDF whose text is drawn through glyph numbers",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) {
             attach(pdf, pdfBytes("BT /F1 12 Tf 30 500 Td <00420043> Tj ET", "Plan", {},
                                  "<< /Type /Font /Subtype /Type0 /BaseFont /Glyphs /Encoding /Identity-H >>"));
         },
         QStringLiteral("Nothing sensitive found \u00b7 some text may still be readable"),
         {}},
        {"an attached file whose bytes can't be unpacked",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) {
             attach(pdf, "notes");
             QPDFEmbeddedFileDocumentHelper(pdf)
                 .getEmbeddedFile("inner.pdf")
                 ->getEmbeddedFileStream()
                 .replaceStreamData("not deflated", QPDFObjectHandle::newName("/FlateDecode"),
                                    QPDFObjectHandle::newNull());
         },
         QStringLiteral("Nothing sensitive found \u00b7 some text may still be readable"),
         {}},
        {"an address on another page in a font of drawn glyphs known by their names",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
             drawInGlyphs(pdf, pages[1], "Write to ola.berg@example.no", true);
         },
         QStringLiteral("1 item redacted on 1 of 2 pages \u00b7 double"),
         {QStringLiteral("ola.berg@example.no")}},
        {"an address on another page in drawn glyphs known by their names, inside a drawing",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
             drawInGlyphs(pdf, pages[1], "Write to ola.berg@example.no", true, true);
         },
         QStringLiteral("1 item redacted on 1 of 2 pages \u00b7 double"),
         {QStringLiteral("ola.berg@example.no")}},
        {"an address on the page shown in a font of drawn glyphs known by numbers",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
             drawInGlyphs(pdf, pages[0], "Write to ola.berg@example.no", false);
         },
         QStringLiteral("Nothing sensitive found \u00b7 some text may still be readable"),
         {}},
        {"an address on the page shown in drawn glyphs numbered g1, g2 and on at the codes of letters",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
             drawInGlyphs(pdf, pages[0], "WRITE TO OLA.BERG@EXAMPLE.NO", false, false, 'A');
         },
         QStringLiteral("Nothing sensitive found \u00b7 some text may still be readable"),
         {}},
        {"an address on another page in drawn glyphs named by the codes of their letters",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>& pages) {
             drawInGlyphs(pdf, pages[1], "Write to ola.berg@example.no", false, false, ' ', "a");
         },
         QStringLiteral("1 item redacted on 1 of 2 pages \u00b7 double"),
         {QStringLiteral("ola.berg@example.no")}},
        {"a secret only in a title an update in place replaced",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) { setInfo(pdf, "/Title (Report for ann.lee@example.org)"); },
         QStringLiteral("1 item redacted \u00b7"),
         {QStringLiteral("ann.lee@example.org")},
         {},
         {},
         {},
         {},
         false,
         "Report"},
        {"a secret only in a title more updates in place ago than are read",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) { setInfo(pdf, "/Title (Report for ann.lee@example.org)"); },
         QStringLiteral("Nothing sensitive found \u00b7 some text may still be readable"),
         {},
         {},
         {},
         {},
         {},
         false,
         "Report 1|Report 2|Report 3|Report 4|Report 5|Report 6|Report 7|Report 8|Report 9"},
        {"an attached PDF whose title held an address until an update of it in place",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) {
             QTemporaryDir dir;
             QFile inner(dir.filePath(QStringLiteral("inner.pdf")));
             const std::string before = pdfBytes("", "Report for ann.lee@example.org");
             ASSERT_TRUE(inner.open(QIODevice::WriteOnly) && inner.write(before.data(), qint64(before.size())));
             inner.close();
             updateTitle(inner.fileName(), "Report");
             ASSERT_TRUE(inner.open(QIODevice::ReadOnly));
             attach(pdf, inner.readAll().toStdString());
         },
         QStringLiteral("1 item redacted \u00b7"),
         {QStringLiteral("ann.lee@example.org")}},
        {"an attached PDF whose stamp shows an address in its look alone",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) {
             attach(pdf, innerDrawing("Write to ola.berg@example.no", [](QPDF& inner, QPDFObjectHandle page,
                                                                         QPDFObjectHandle look) {
                        look.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
                        look.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 180 20]"));
                        QPDFObjectHandle stamp =
                            made(inner, "<< /Type /Annot /Subtype /Stamp /Rect [20 250 200 270] /F 4 >>");
                        stamp.replaceKey("/AP", QPDFObjectHandle::newDictionary({{"/N", look}}));
                        page.replaceKey("/Annots", QPDFObjectHandle::newArray({stamp}));
                    }));
         },
         QStringLiteral("Nothing sensitive found \u00b7 some text may still be readable"),
         {}},
        {"an attached PDF whose page is filled with a pattern that shows an address",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF& pdf, std::vector<QPDFPageObjectHelper>&) {
             attach(
                 pdf, innerDrawing("Write to ola.berg@example.no", [](QPDF& inner, QPDFObjectHandle page,
                                                                      QPDFObjectHandle tile) {
                     tile.getDict().replaceKey("/PatternType", QPDFObjectHandle::newInteger(1));
                     tile.getDict().replaceKey("/PaintType", QPDFObjectHandle::newInteger(1));
                     tile.getDict().replaceKey("/TilingType", QPDFObjectHandle::newInteger(1));
                     tile.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 420 595]"));
                     tile.getDict().replaceKey("/XStep", QPDFObjectHandle::newInteger(420));
                     tile.getDict().replaceKey("/YStep", QPDFObjectHandle::newInteger(595));
                     page.getKey("/Resources").replaceKey("/Pattern", QPDFObjectHandle::newDictionary({{"/P1", tile}}));
                     page.replaceKey("/Contents",
                                     QPDFObjectHandle::newStream(&inner, "/Pattern cs /P1 scn 0 0 420 595 re f"));
                 }));
         },
         QStringLiteral("Nothing sensitive found \u00b7 some text may still be readable"),
         {}},
        {"a card number in type two pixels high on the page shown",
         {QStringLiteral("Nothing here"), QStringLiteral("The end")},
         [](QPDF&, std::vector<QPDFPageObjectHelper>&) {},
         QStringLiteral("1 item redacted on 1 of 2 pages"),
         {QStringLiteral("5555 5555 5555 4444")},
         {},
         {},
         {0, Qt::black, 2, QStringLiteral("Card 5555 5555 5555 4444 on file")}},
        {"a page turned a quarter right",
         {lines},
         [](QPDF&, std::vector<QPDFPageObjectHelper>& pages) { pages[0].rotatePage(90, true); },
         QStringLiteral(" items redacted \u00b7"),
         {}},
        {"two lines turned a quarter right, too few for the detection",
         {QStringLiteral("Mail jane.doe@example.com for invoices|Card 4111 1111 1111 1111 on file")},
         [](QPDF&, std::vector<QPDFPageObjectHelper>& pages) { pages[0].rotatePage(90, true); },
         QStringLiteral(" items redacted \u00b7"),
         {}},
        {"one line turned a quarter left",
         {QStringLiteral("Mail jane.doe@example.com for invoices about the quarterly billing run")},
         [](QPDF&, std::vector<QPDFPageObjectHelper>& pages) { pages[0].rotatePage(270, true); },
         QStringLiteral("1 item redacted \u00b7"),
         {}},
        {"a page turned a quarter left",
         {lines},
         [](QPDF&, std::vector<QPDFPageObjectHelper>& pages) { pages[0].rotatePage(270, true); },
         QStringLiteral(" items redacted \u00b7"),
         {}},
        {"a page turned upside down",
         {lines},
         [](QPDF&, std::vector<QPDFPageObjectHelper>& pages) { pages[0].rotatePage(180, true); },
         QStringLiteral(" items redacted \u00b7"),
         {},
         {},
         mail},
        {"one line turned upside down by a turn the page inherits",
         {QStringLiteral("Mail jane.doe@example.com for invoices about the quarterly billing run")},
         [](QPDF&, std::vector<QPDFPageObjectHelper>& pages) {
             pages[0].getObjectHandle().getKey("/Parent").replaceKey("/Rotate", QPDFObjectHandle::newInteger(-180));
         },
         QStringLiteral("1 item redacted \u00b7"),
         {},
         {},
         QStringLiteral("jane.doe@example.com for invoices")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        QTemporaryDir dir;
        const QString path = pdfEdited(dir, row.pages, row.edit, row.unseen);
        if (!row.title.empty()) {
            for (const QString& title : QString::fromStdString(row.title).split(u'|'))
                updateTitle(path, title.toStdString());
            ASSERT_TRUE(fileHolds(path, QStringLiteral("ann.lee")));
            ASSERT_EQ(QProcess::execute(QStringLiteral("qpdf"), {"--check", path}), 0);
        }
        const auto session = PDFSession::open(QUrl::fromLocalFile(path));
        ASSERT_TRUE(session);
        if (!row.drawn.isEmpty())
            EXPECT_GT(darkIn(PDFSession::renderBitmap(QUrl::fromLocalFile(path), 1), row.drawn), 50)
                << "drawn from its value";
        const QUrl picture = session->render(0).url;
        if (row.cut) {
            const QImage whole(picture.toLocalFile());
            ASSERT_TRUE(whole.copy(0, 0, whole.width(), whole.height() / 2).save(picture.toLocalFile()));
        }
        ReviewCard shown(picture, session);
        if (!row.copied.isEmpty()) {
            shown.view()->copyText();
            ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.view()->isBusy(); }, 30000));
            EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(row.copied))
                << QGuiApplication::clipboard()->text().toStdString();
        }
        shown.view()->redact();
        shown.settle();
        EXPECT_TRUE(toastText().contains(row.toast)) << toastText().toStdString();
        // Before the card leaves the page or closes.
        for (const QString& secret : row.gone)
            EXPECT_FALSE(fileHolds(path, secret)) << secret.toStdString();
        if (!row.covered.isEmpty())
            EXPECT_GT(darkIn(PDFSession::renderBitmap(QUrl::fromLocalFile(path), 1), row.covered), 1500)
                << "the box lies where the page draws the text";
        const QString first = pageText(path, 0);
        EXPECT_FALSE(first.contains(QStringLiteral("example")) || first.contains(QStringLiteral("4111")))
            << first.toStdString();
        // What a reader copies from the file, on any page, with our renderer and with another.
        QProcess poppler;
        poppler.start(QStringLiteral("pdftotext"), {path, QStringLiteral("-")});
        poppler.waitForFinished();
        const QString copied = QString::fromUtf8(poppler.readAllStandardOutput());
        for (const QString& secret : row.gone) {
            EXPECT_FALSE(copied.contains(secret)) << copied.toStdString();
            for (int page = 0; page < row.pages.size(); ++page)
                EXPECT_FALSE(pageText(path, page).contains(secret)) << pageText(path, page).toStdString();
        }
        EXPECT_EQ(QProcess::execute(QStringLiteral("qpdf"), {"--check", path}), 0);
    }
}
