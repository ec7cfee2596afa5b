// Pages put back into a PDF: the page as the program prepares it, the document the child writes, and
// what it refuses.

#include "imaging/PdfRewrite.h"
#include "HostilePdfs.h"
#include "PictureFiles.h"
#include "imaging/ChildProcesses.h"
#include "imaging/ShotFiles.h"

#include <QCoreApplication>
#include <QFile>
#include <QPainter>
#include <QPdfDocument>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>
#include <gtest/gtest.h>

#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFNameTreeObjectHelper.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <zlib.h>

#include <cstring>
#include <set>
#include <vector>

using namespace PictureFiles;

namespace {

QByteArray inflated(const QByteArray& deflated, qsizetype size) {
    QByteArray out(size, Qt::Uninitialized);
    uLongf length = uLongf(size);
    if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(deflated.constData()),
                   uLong(deflated.size())) != Z_OK)
        return {};
    out.resize(qsizetype(length));
    return out;
}

QImage solid(int w, int h, QColor colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

QImage rendered(const QString& path, int page, QSize pixels) {
    QPdfDocument doc;
    if (doc.load(path) != QPdfDocument::Error::None)
        return {};
    return doc.render(page, pixels).convertToFormat(QImage::Format_ARGB32);
}

constexpr int limit = 10'000;

// A PNG file put together chunk by chunk: the signature, then each chunk with its length and checksum.
QByteArray chunk(const QByteArray& type, const QByteArray& data) {
    QByteArray out(4, '\0');
    qToBigEndian(quint32(data.size()), out.data());
    const QByteArray typed = type + data;
    QByteArray crc(4, '\0');
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size()))), crc.data());
    return out + typed + crc;
}

QByteArray header(int w, int h, int depth = 8, int colourType = 2, int interlace = 0) {
    QByteArray data(13, '\0');
    qToBigEndian(quint32(w), data.data());
    qToBigEndian(quint32(h), data.data() + 4);
    data[8] = char(depth);
    data[9] = char(colourType);
    data[12] = char(interlace);
    return chunk("IHDR", data);
}

QByteArray zlibbed(const QByteArray& raw) {
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
             uLong(raw.size()));
    out.resize(qsizetype(size));
    return out;
}

QByteArray png(const QList<QByteArray>& chunks) {
    QByteArray out("\x89PNG\r\n\x1a\n");
    for (const QByteArray& c : chunks)
        out += c;
    return out;
}

// A page's content stream as it is stored in the file, filters and all.
std::string storedContents(QPDF& pdf, size_t page) {
    QPDFObjectHandle contents =
        QPDFPageDocumentHelper(pdf).getAllPages().at(page).getObjectHandle().getKey("/Contents");
    if (contents.isArray())
        contents = contents.getArrayItem(0);
    const auto data = contents.getRawStreamData();
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

} // namespace

TEST(PdfRewrite, APageHoldsThePictureAtItsSizeInPoints) {
    // Wider than high, so a height taken from the width shows.
    const QImage picture = halfTransparent(300, 200);
    const PdfRewrite::Page page = PdfRewrite::page(4, picture, 2.5);
    EXPECT_EQ(page.index, 4);
    EXPECT_EQ(page.width, 300);
    EXPECT_EQ(page.height, 200);
    EXPECT_DOUBLE_EQ(page.pointsWidth, 120.0);
    EXPECT_DOUBLE_EQ(page.pointsHeight, 80.0);

    // Row by row, red then nothing: the colour samples and the alpha samples apart.
    const QByteArray rgb = inflated(page.rgb, 300 * 200 * 3);
    const QByteArray mask = inflated(page.mask, 300 * 200);
    ASSERT_EQ(rgb.size(), 300 * 200 * 3);
    ASSERT_EQ(mask.size(), 300 * 200);
    for (int y : {0, 199})
        for (int x : {0, 149, 150, 299}) {
            const qsizetype at = qsizetype(y) * 300 + x;
            const bool opaque = x < 150;
            EXPECT_EQ(uchar(mask[at]), opaque ? 255 : 0) << x << "," << y;
            if (opaque) {
                EXPECT_EQ(rgb.mid(at * 3, 3), QByteArray("\xff\x00\x00", 3)) << x << "," << y;
            }
        }

    // An opaque picture has no mask; a scale that is no scale counts as two pixels a point.
    const PdfRewrite::Page flat = PdfRewrite::page(0, solid(50, 90, Qt::blue), 0);
    EXPECT_TRUE(flat.mask.isEmpty());
    EXPECT_DOUBLE_EQ(flat.pointsWidth, 25.0);
    EXPECT_DOUBLE_EQ(flat.pointsHeight, 45.0);
}

TEST(PdfRewrite, ReplacesTheListedPagesAndCopiesTheRestAsItIs) {
    Folder folder;
    // Content streams stored without compression: they stay so, byte for byte.
    QByteArray source;
    {
        const QByteArray made = pdf({QSizeF(200, 300), QSizeF(400, 250), QSizeF(300, 300)});
        QPDF plain;
        plain.processMemoryFile("made", made.constData(), size_t(made.size()));
        QPDFWriter writer(plain);
        writer.setOutputMemory();
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_generalized);
        writer.write();
        const auto buffer = writer.getBufferSharedPointer();
        source = QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    }
    folder.write(QStringLiteral("doc.pdf"), source);
    folder.write(QStringLiteral("out.pdf"), QByteArray());
    // Page 2 becomes half yellow and half see-through, page 3 a tall magenta page.
    QImage cutout = halfTransparent(240, 160);
    for (int y = 0; y < 160; ++y)
        for (int x = 0; x < 120; ++x)
            cutout.setPixelColor(x, y, Qt::yellow);
    const std::vector<PdfRewrite::Page> pages{PdfRewrite::page(1, cutout, 2.0),
                                              PdfRewrite::page(2, solid(100, 300, Qt::magenta), 1.0)};
    const QString out = folder.path(QStringLiteral("out.pdf"));
    const PdfRewrite::Result result = PdfRewrite::write(folder.path(QStringLiteral("doc.pdf")), pages, out, limit);
    ASSERT_TRUE(result.written) << result.failure.toStdString();
    EXPECT_EQ(folder.read(QStringLiteral("doc.pdf")), source);

    QPDF before, after;
    before.processMemoryFile("before", source.constData(), size_t(source.size()));
    after.processFile(QFile::encodeName(out).constData());
    EXPECT_EQ(storedContents(after, 0), storedContents(before, 0));
    EXPECT_NE(storedContents(after, 0).find(" re"), std::string::npos) << "stored as plain text";

    QPdfDocument doc;
    ASSERT_EQ(doc.load(out), QPdfDocument::Error::None);
    ASSERT_EQ(doc.pageCount(), 3);
    EXPECT_EQ(doc.pagePointSize(0), QSizeF(200, 300));
    EXPECT_EQ(doc.pagePointSize(1), QSizeF(120, 80));
    EXPECT_EQ(doc.pagePointSize(2), QSizeF(100, 300));

    const QImage first = rendered(out, 0, QSize(200, 300));
    EXPECT_TRUE(near(first.pixelColor(100, 150), Qt::red));
    const QImage second = rendered(out, 1, QSize(240, 160));
    ASSERT_EQ(second.size(), QSize(240, 160));
    EXPECT_TRUE(near(second.pixelColor(10, 10), Qt::yellow));
    EXPECT_TRUE(near(second.pixelColor(110, 150), Qt::yellow));
    // The mask keeps the clear half clear.
    EXPECT_EQ(second.pixelColor(130, 10).alpha(), 0);
    EXPECT_EQ(second.pixelColor(230, 150).alpha(), 0);
    const QImage third = rendered(out, 2, QSize(100, 300));
    EXPECT_TRUE(near(third.pixelColor(50, 5), Qt::magenta));
    EXPECT_TRUE(near(third.pixelColor(50, 295), Qt::magenta));
}

// A PNG of plain RGB rows goes into the page as its file holds them, whichever writer filtered its rows,
// and the page shows the very pixels.
TEST(PdfRewrite, APngPageKeepsItsRowsAndShowsThePicture) {
    Folder folder;
    folder.write(QStringLiteral("doc.pdf"), pdf({QSizeF(100, 100), QSizeF(100, 100)}));
    const QImage picture = noise(97, 61).convertToFormat(QImage::Format_RGB32);
    const QString ours = ShotFiles::write(picture, folder.url(QStringLiteral("ours.png"))).toLocalFile();
    const QString qts = folder.write(QStringLiteral("qt.png"), picture).toLocalFile();
    for (const QString& file : {ours, qts}) {
        const std::optional<PdfRewrite::Page> page = PdfRewrite::pngPage(1, file, 1.0);
        ASSERT_TRUE(page) << file.toStdString();
        EXPECT_TRUE(page->pngRows);
        EXPECT_TRUE(page->mask.isEmpty());
        EXPECT_EQ(QSize(page->width, page->height), picture.size());
        EXPECT_DOUBLE_EQ(page->pointsWidth, 97.0);
        folder.write(QStringLiteral("out.pdf"), QByteArray());
        const QString out = folder.path(QStringLiteral("out.pdf"));
        const PdfRewrite::Result result =
            PdfRewrite::write(folder.path(QStringLiteral("doc.pdf")), {*page}, out, limit);
        ASSERT_TRUE(result.written) << result.failure.toStdString();
        const QImage shown = rendered(out, 1, picture.size());
        ASSERT_EQ(shown.size(), picture.size());
        int off = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                off += !near(shown.pixelColor(x, y), picture.pixelColor(x, y), 12);
        EXPECT_EQ(off, 0) << file.toStdString();
    }
}

// Anything but plain opaque 8-bit RGB rows in sound chunks is decoded instead; rows that do not inflate to
// exactly the picture fail the write.
TEST(PdfRewrite, APngThatIsNotPlainRowsIsDecodedOrRefused) {
    Folder folder;
    folder.write(QStringLiteral("doc.pdf"), pdf({QSizeF(100, 100)}));
    QByteArray rows;
    for (int y = 0; y < 4; ++y)
        rows += char(y) + QByteArray(3 * 5, char(40 * y)); // filters none, sub, up, average
    const QByteArray data = zlibbed(rows);
    const QByteArray end = chunk("IEND", {});
    const QByteArray text = chunk("tEXt", "Title\0page");
    QByteArray badFilter = rows;
    badFilter[16] = 5;
    QByteArray flipped = data;
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x10);
    QByteArray badCrc = png({header(5, 4), chunk("IDAT", data), end});
    badCrc[8 + 25 + 8 + 2] = char(badCrc[8 + 25 + 8 + 2] ^ 1);
    const QByteArray opaque = PictureFiles::encoded(solid(5, 4, Qt::blue), "png");
    enum Fate { Taken, Decoded, Refused };
    struct Case {
        const char* what;
        QByteArray bytes;
        Fate fate;
    };
    const Case cases[] = {
        {"plain rows, text after them",
         png({header(5, 4), chunk("IDAT", data.left(7)), chunk("IDAT", data.mid(7)), text, end}), Taken},
        {"Qt's own file", opaque, Taken},
        {"alpha", PictureFiles::encoded(halfTransparent(5, 4), "png"), Decoded},
        {"an orientation", pngWithOrientation(opaque, 6), Decoded},
        {"a colour key", png({header(5, 4), chunk("tRNS", QByteArray(6, '\0')), chunk("IDAT", data), end}), Decoded},
        {"16 bits", png({header(5, 4, 16), chunk("IDAT", data), end}), Decoded},
        {"a palette", png({header(5, 4, 8, 3), chunk("PLTE", QByteArray(3, '\0')), chunk("IDAT", data), end}), Decoded},
        {"interlaced", png({header(5, 4, 8, 2, 1), chunk("IDAT", data), end}), Decoded},
        {"a wrong checksum", badCrc, Decoded},
        {"data apart", png({header(5, 4), chunk("IDAT", data.left(7)), text, chunk("IDAT", data.mid(7)), end}),
         Decoded},
        {"cut short", png({header(5, 4), chunk("IDAT", data), end}).chopped(20), Decoded},
        {"no end", png({header(5, 4), chunk("IDAT", data)}), Decoded},
        {"a JPEG", PictureFiles::encoded(solid(5, 4, Qt::blue), "jpg"), Decoded},
        {"a filter no reader knows", png({header(5, 4), chunk("IDAT", zlibbed(badFilter)), end}), Refused},
        {"a row short", png({header(5, 4), chunk("IDAT", zlibbed(rows.chopped(1))), end}), Refused},
        {"a row too many", png({header(5, 3), chunk("IDAT", data), end}), Refused},
        {"damaged data", png({header(5, 4), chunk("IDAT", flipped), end}), Refused},
    };
    const QString out = folder.path(QStringLiteral("out.pdf"));
    for (const Case& c : cases) {
        folder.write(QStringLiteral("page.png"), c.bytes);
        const auto page = PdfRewrite::pngPage(0, folder.path(QStringLiteral("page.png")), 2.0);
        ASSERT_EQ(bool(page), c.fate != Decoded) << c.what;
        if (!page)
            continue;
        if (c.what == std::string("plain rows, text after them")) {
            EXPECT_EQ(page->rgb, data);
        }
        folder.write(QStringLiteral("out.pdf"), QByteArray());
        const PdfRewrite::Result result =
            PdfRewrite::write(folder.path(QStringLiteral("doc.pdf")), {*page}, out, limit);
        EXPECT_EQ(result.written, c.fate == Taken) << c.what;
        if (c.fate == Refused) {
            EXPECT_EQ(result.failure.toStdString(), "the picture of page 1 is damaged") << c.what;
        }
    }
    EXPECT_FALSE(PdfRewrite::pngPage(0, folder.path(QStringLiteral("missing.png")), 2.0));
}

TEST(PdfRewrite, RefusesWhatItCannotDoAndWritesNothing) {
    Folder folder;
    folder.write(QStringLiteral("doc.pdf"), pdf({QSizeF(100, 100), QSizeF(100, 100)}));
    folder.write(QStringLiteral("text.pdf"), QByteArray("plain words, no document"));
    folder.write(QStringLiteral("locked.pdf"), encryptedPdf());
    folder.write(QStringLiteral("out.pdf"), QByteArray());
    QDir(folder.root()).mkdir(QStringLiteral("folder.pdf"));
    const PdfRewrite::Page green = PdfRewrite::page(0, solid(20, 20, Qt::green), 1.0);
    PdfRewrite::Page far = green;
    far.index = 2;
    QFile::link(folder.path(QStringLiteral("out.pdf")), folder.path(QStringLiteral("link.pdf")));

    struct Case {
        const char* source;
        PdfRewrite::Page page;
        const char* target;
        const char* failure;
    };
    const Case cases[] = {
        {"doc.pdf", far, "out.pdf", "there is no such page"},
        {"text.pdf", green, "out.pdf", "it is not a readable PDF"},
        {"gone.pdf", green, "out.pdf", "the file is gone"},
        {"folder.pdf", green, "out.pdf", "it is a folder"},
        // The target is made by the caller; a missing one or a link is not written through.
        {"doc.pdf", green, "none.pdf", "the new version could not be written"},
        {"doc.pdf", green, "link.pdf", "the new version could not be written"},
    };
    for (const Case& c : cases) {
        const PdfRewrite::Result result = PdfRewrite::write(folder.path(QString::fromLatin1(c.source)), {c.page},
                                                            folder.path(QString::fromLatin1(c.target)), limit);
        EXPECT_FALSE(result.written) << c.source << " " << c.target;
        EXPECT_EQ(result.failure.toStdString(), c.failure) << c.source << " " << c.target;
        EXPECT_TRUE(folder.read(QStringLiteral("out.pdf")).isEmpty()) << c.source << " " << c.target;
    }
    EXPECT_FALSE(QFile::exists(folder.path(QStringLiteral("none.pdf"))));

    // A page without pixels is never listed, and the writer refuses a list that is not one.
    EXPECT_FALSE(PdfRewrite::save(folder.path(QStringLiteral("empty")), {PdfRewrite::Page{}}));
    folder.write(QStringLiteral("junk"), QByteArray(64, 'x'));
    const QString writer =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../tools/pdfwrite/pictolarium-pdfwrite");
    for (const char* list : {"junk", "missing"})
        EXPECT_EQ(
            QProcess::execute(writer, {folder.path(QStringLiteral("doc.pdf")), folder.path(QString::fromLatin1(list)),
                                       folder.path(QStringLiteral("out.pdf"))}),
            6)
            << list;
    EXPECT_TRUE(folder.read(QStringLiteral("out.pdf")).isEmpty());
}

namespace {

const QByteArray address = "billing.team@example-corp.com", card = "4111 1111 1111 1111", phone = "+49 30 1234 5678",
                 iban = "DE89 3704 0044 0532 0130 00";

// Three pages, the second of which everything leads to: a link on page 1, an outline entry, a named destination
// and a form field, with a mail link, a note, a thumbnail, a field whose parent holds its value, and its words in the
// structure tree, some under a section naming the page. Pages 2 and 3 share page 1's resources; page 2 is rotated.
// The outline entry, the title and the metadata's title name the page's address.
QByteArray ledTo(int rotate, bool cropped) {
    using HostilePdfs::stream;
    const QByteArray second = "/P <</MCID 0>> BDC BT /F1 12 Tf 20 300 Td (Old words of page two) Tj 0 -20 Td (" +
                              address + ") Tj 0 -20 Td (" + card +
                              ") Tj ET EMC /P <</MCID 1>> BDC BT /F1 12 Tf 20 200 Td (" + phone + ") Tj ET EMC";
    return HostilePdfs::objects(
        {
            "<< /Type /Catalog /Pages 2 0 R /Outlines 10 0 R /Names << /Dests 12 0 R >> /AcroForm << /Fields [13 0 R "
            "28 0 R] /CO [13 0 R] >> /StructTreeRoot 20 0 R /MarkInfo << /Marked true >> /Metadata 32 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 400] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Resources 6 0 R /Annots [8 0 R] /StructParents 0 >>",
            QByteArray("<< /Type /Page /Parent 2 0 R /MediaBox ") +
                (cropped ? "[-50 -50 350 450] /CropBox [0 0 300 400]" : "[0 0 300 400]") + " /Rotate " +
                QByteArray::number(rotate) +
                " /Contents 9 0 R /Resources 6 0 R /Annots [24 0 R 13 0 R 15 0 R 16 0 R 29 0 R] /Thumb 17 0 R "
                "/StructParents 1 >>",
            "<< /Type /Page /Parent 2 0 R /Contents 18 0 R /Resources 6 0 R >>",
            "<< /Font << /F1 19 0 R >> >>",
            stream("/P <</MCID 0>> BDC BT /F1 12 Tf 20 300 Td (Go to page two) Tj ET EMC"),
            "<< /Type /Annot /Subtype /Link /Rect [20 290 150 320] /Border [0 0 0] /Dest [4 0 R /XYZ 0 400 0] >>",
            stream(second),
            "<< /Type /Outlines /First 11 0 R /Last 11 0 R /Count 1 >>",
            "<< /Title (Billing " + address + ") /Parent 10 0 R /Dest [4 0 R /Fit] >>",
            "<< /Names [(billing) [4 0 R /Fit]] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (card) /V (" + card +
                ") /Rect [20 100 200 130] /P 4 0 R /F 4 /AP << /N 14 0 R >> >>",
            stream("/Tx BMC BT /F1 10 Tf 2 8 Td (" + card + ") Tj ET EMC",
                   "/Type /XObject /Subtype /Form /BBox [0 0 180 30] /Resources 6 0 R"),
            "<< /Type /Annot /Subtype /Link /Rect [20 200 250 215] /Border [0 0 0] /StructParent 2 /A << /S /URI "
            "/URI (mailto:" +
                address + ") >> >>",
            "<< /Type /Annot /Subtype /FreeText /Rect [20 150 250 170] /Contents (" + address +
                ") /DA (0 g /F1 10 Tf) >>",
            stream("THUMBNAIL-OF-PAGE-TWO", "/Width 7 /Height 1 /BitsPerComponent 8 /ColorSpace /DeviceRGB"),
            stream("BT /F1 12 Tf 20 300 Td (Page three stays) Tj ET"),
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /StructTreeRoot /K [21 0 R] /ParentTree << /Nums [0 [25 0 R] 1 [22 0 R 27 0 R] 2 23 0 R] >> >>",
            // The document element holds itself twice: a walk that does not know where it has been never ends.
            "<< /Type /StructElem /S /Document /P 20 0 R /K [25 0 R 22 0 R 23 0 R 26 0 R 21 0 R 21 0 R] >>",
            "<< /Type /StructElem /S /P /P 21 0 R /Pg 4 0 R /K 0 /ActualText (" + address + ") >>",
            "<< /Type /StructElem /S /Link /P 21 0 R /Pg 4 0 R /K [<< /Type /OBJR /Obj 15 0 R >>] >>",
            "<< /Type /Annot /Subtype /Link /Rect [20 40 120 60] /Border [0 0 0] /Dest [3 0 R /Fit] >>",
            "<< /Type /StructElem /S /P /P 21 0 R /Pg 3 0 R /K 0 >>",
            "<< /Type /StructElem /S /Sect /P 21 0 R /Pg 4 0 R /K [27 0 R] >>",
            "<< /Type /StructElem /S /P /P 26 0 R /K 1 /ActualText (" + phone + ") >>",
            "<< /FT /Tx /T (iban) /V (" + iban + ") /Kids [29 0 R 30 0 R] >>",
            "<< /Type /Annot /Subtype /Widget /Parent 28 0 R /Rect [20 60 200 90] /P 4 0 R /F 4 >>",
            // Left behind by a program that took a page out: no page shows it.
            "<< /Type /Annot /Subtype /Widget /Parent 28 0 R /Rect [20 60 200 90] /F 4 >>",
            "<< /Title (Invoice for " + address + ") /Keywords (quarterly) >>",
            stream("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description pdf:Keywords=\"" + address +
                       "\"><dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Invoice for " + address +
                       "</rdf:li></rdf:Alt></dc:title></rdf:Description></rdf:RDF></x:xmpmeta>",
                   "/Type /Metadata /Subtype /XML"),
        },
        "/Info 31 0 R");
}

std::string decoded(QPDFObjectHandle stream) {
    const auto data = stream.getStreamData(qpdf_dl_generalized);
    return std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
}

QPDFObjGen destPage(QPDFObjectHandle dest) {
    return dest.isArray() ? dest.getArrayItem(0).getObjGen() : QPDFObjGen();
}

int qpdfTool(const QStringList& args) {
    return QProcess::execute(QStringLiteral("qpdf"), args);
}

std::vector<QPDFPageObjectHelper> pagesOf(QPDF& doc, const QString& path) {
    doc.processFile(QFile::encodeName(path).constData());
    return QPDFPageDocumentHelper(doc).getAllPages();
}

} // namespace

// The page keeps its place and identity, so whatever led to it leads to the new picture; what it drew, its
// thumbnail and, on a redacted page, whatever could show its words again leave the file; the pages around it
// stay as they were, and an encrypted document stays encrypted as it was.
TEST(PdfRewrite, AReplacedPageKeepsWhatLeadsToItAndLeavesNothingOfItsOldContent) {
    const struct {
        const char* what;
        int rotate;
        bool cropped; // upside down in a media box around the origin, cropped back to the page
        QSize picture;
        bool redacted, sealed;
    } cases[] = {
        {"an edit", 0, false, {300, 400}, false, false},
        {"a redaction", 0, false, {300, 400}, true, false},
        {"a turned page", 90, false, {400, 300}, false, false},
        {"turned back, redacted, encrypted to refuse printing", -90, false, {400, 300}, true, true},
        {"upside down, cropped away from the origin", 180, true, {300, 400}, false, true},
        {"a smaller picture", 0, false, {150, 200}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        const QString doc = folder.write(QStringLiteral("doc.pdf"), ledTo(c.rotate, c.cropped)).toLocalFile();
        const QString out = folder.write(QStringLiteral("out.pdf"), QByteArray()).toLocalFile();
        if (c.sealed)
            ASSERT_EQ(qpdfTool({"--encrypt", "", "owner", "256", "--print=none", "--", "--replace-input", doc}), 0);
        // Blue in the top-left quarter as the page is seen, green elsewhere: a page turned the wrong way shows.
        QImage picture = solid(c.picture.width(), c.picture.height(), Qt::green);
        QPainter(&picture).fillRect(0, 0, c.picture.width() / 2, c.picture.height() / 2, Qt::blue);
        PdfRewrite::Page page = PdfRewrite::page(1, picture, 1.0);
        page.redacted = c.redacted;
        // A redaction takes what it found out of the document's own words too.
        const QStringList secrets = c.redacted ? QStringList{QString::fromLatin1(address)} : QStringList();
        const PdfRewrite::Result result = PdfRewrite::write(doc, {page}, out, limit, secrets);
        ASSERT_TRUE(result.written) << result.failure.toStdString();
        EXPECT_EQ(qpdfTool({"--check", out}), 0);

        QPDF before, after;
        auto was = pagesOf(before, doc), pages = pagesOf(after, out);
        ASSERT_EQ(pages.size(), 3u);
        const QPDFObjGen second = pages[1].getObjectHandle().getObjGen();
        QPDFObjectHandle root = after.getRoot(), annots = pages[1].getObjectHandle().getKey("/Annots");
        EXPECT_EQ(destPage(pages[0].getObjectHandle().getKey("/Annots").getArrayItem(0).getKey("/Dest")), second);
        EXPECT_EQ(destPage(root.getKey("/Outlines").getKey("/First").getKey("/Dest")), second);
        // They keep every other word, as they were stored.
        const std::optional<QStringList> words = PdfRewrite::strings(out, limit);
        ASSERT_TRUE(words);
        for (const char* kept : {"Invoice for ", "quarterly", "Billing "})
            EXPECT_TRUE(words->contains(QString::fromLatin1(kept) + (c.redacted || kept[0] == 'q' ? "" : address)))
                << kept << " in " << words->join(u'|').toStdString();
        EXPECT_EQ(words->join(u'|').contains(QString::fromLatin1(address)), !c.redacted);
        EXPECT_EQ(after.getTrailer().getKey("/Info").getKey("/Keywords").unparse(), "(quarterly)");
        EXPECT_EQ(destPage(root.getKey("/Names").getKey("/Dests").getKey("/Names").getArrayItem(1)), second);
        // A redacted page keeps only its link to page 1: the field, the mail link and the note showed its words.
        QPDFObjectHandle fields = root.getKey("/AcroForm").getKey("/Fields");
        ASSERT_EQ(fields.getArrayNItems(), c.redacted ? 0 : 2);
        if (!c.redacted)
            EXPECT_EQ(fields.getArrayItem(0).getKey("/P").getObjGen(), second);
        ASSERT_EQ(annots.getArrayNItems(), c.redacted ? 1 : 5);
        EXPECT_EQ(destPage(annots.getArrayItem(0).getKey("/Dest")), pages[0].getObjectHandle().getObjGen());
        // Where it was on the page as shown, moved with the page when that changed size.
        if (c.rotate == 0)
            EXPECT_DOUBLE_EQ(annots.getArrayItem(0).getKey("/Rect").getArrayAsRectangle().urx,
                             120.0 * c.picture.width() / 300);
        for (size_t i : {size_t(0), size_t(2)}) {
            EXPECT_EQ(decoded(pages[i].getObjectHandle().getKey("/Contents")),
                      decoded(was[i].getObjectHandle().getKey("/Contents")));
            EXPECT_EQ(
                pages[i].getAttribute("/Resources", false).getKey("/Font").getKey("/F1").getKey("/BaseFont").getName(),
                "/Helvetica");
        }
        EXPECT_TRUE(pages[1].getObjectHandle().getKey("/Thumb").isNull());
        int r[2] = {}, p[2] = {}, v[2] = {};
        QPDF::encryption_method_e streams, strings, files;
        EXPECT_EQ(before.isEncrypted(r[0], p[0], v[0], streams, strings, files), c.sealed);
        EXPECT_EQ(after.isEncrypted(r[1], p[1], v[1], streams, strings, files), c.sealed);
        EXPECT_TRUE(r[0] == r[1] && p[0] == p[1] && v[0] == v[1]) << "the same method, the same permissions";

        // Nothing of the old drawing or its thumbnail in any stream; on a redacted page, no word it showed.
        qpdfTool({"--qdf", "--object-streams=disable", out, folder.path(QStringLiteral("qdf.pdf"))});
        const QByteArray all = folder.read(QStringLiteral("qdf.pdf"));
        ASSERT_TRUE(all.contains("Page three stays"));
        EXPECT_FALSE(all.contains("Old words of page two") || all.contains("THUMBNAIL-OF-PAGE-TWO"));
        EXPECT_EQ(all.contains(address) || all.contains(card), !c.redacted);
        // A section's paragraph and a parent field's value leave with what they name.
        EXPECT_FALSE(all.contains(phone));
        EXPECT_EQ(all.contains(iban), !c.redacted);

        // The page shows the picture upright, at the size it is seen.
        const QImage drawn = rendered(out, 1, c.picture);
        EXPECT_TRUE(near(drawn.pixelColor(4, 4), Qt::blue));
        EXPECT_TRUE(near(drawn.pixelColor(c.picture.width() - 5, c.picture.height() - 5), Qt::green));
        QPdfDocument shown;
        EXPECT_TRUE(shown.load(out) == QPdfDocument::Error::None && shown.pagePointSize(1).toSize() == c.picture);
    }
}

// Many megabytes go through the writer's buffering in pieces of every size: every byte lands, in the page it
// writes anew and in the one it copies.
TEST(PdfRewrite, AWriteOfManyMegabytesKeepsEveryByte) {
    Folder folder;
    const QString doc =
        folder.write(QStringLiteral("doc.pdf"), pdf({QSizeF(700, 700), QSizeF(700, 700)})).toLocalFile();
    const QString mid = folder.write(QStringLiteral("mid.pdf"), QByteArray()).toLocalFile(),
                  out = folder.write(QStringLiteral("out.pdf"), QByteArray()).toLocalFile();
    QRandomGenerator random(46);
    std::vector<QImage> grain(2, QImage(1400, 1400, QImage::Format_RGB888)); // 5.9 MB each, beyond compression
    for (QImage& image : grain)
        random.fillRange(reinterpret_cast<quint32*>(image.bits()), image.sizeInBytes() / 4);
    ASSERT_TRUE(PdfRewrite::write(doc, {PdfRewrite::page(0, grain[0], 2.0)}, mid, limit).written);
    ASSERT_TRUE(PdfRewrite::write(mid, {PdfRewrite::page(1, grain[1], 2.0)}, out, limit).written);
    EXPECT_EQ(qpdfTool({"--check", out}), 0);
    QPDF after;
    auto pages = pagesOf(after, out);
    for (size_t i : {size_t(0), size_t(1)}) {
        const std::string samples =
            decoded(pages.at(i).getObjectHandle().getKey("/Resources").getKey("/XObject").getKey("/Im0"));
        EXPECT_TRUE(samples.size() == size_t(grain[i].sizeInBytes()) &&
                    std::memcmp(samples.data(), grain[i].constBits(), samples.size()) == 0)
            << i;
    }
}

namespace {

// Pages 1 and 2 list the same link, note, remark with pop-up and widgets (a kid, a field itself); page 2 has words,
// a note, a field of its own (listed `twice` when asked) and a second widget of the shared field. With `oneArray`,
// both list one array, with one annotation written in place.
QByteArray sharing(bool oneArray, bool twice) {
    using HostilePdfs::stream;
    const QByteArray shared = "7 0 R 8 0 R 11 0 R 12 0 R 14 0 R 15 0 R";
    return HostilePdfs::objects({
        "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [10 0 R 12 0 R 13 0 R] >> >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 5 0 R] /Count 3 /MediaBox [0 0 300 400] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Resources 9 0 R /Annots " +
            (oneArray ? "19 0 R" : "[" + shared + "]") + " >>",
        "<< /Type /Page /Parent 2 0 R /Contents 17 0 R /Resources 9 0 R /Annots " +
            (oneArray ? "19 0 R" : "[" + shared + " 13 0 R 16 0 R 21 0 R" + (twice ? " 13 0 R" : "") + "]") + " >>",
        "<< /Type /Page /Parent 2 0 R /Contents 18 0 R /Resources 9 0 R >>",
        stream("BT /F1 12 Tf 20 300 Td (Page one stays) Tj ET"),
        "<< /Type /Annot /Subtype /Link /Rect [20 340 120 360] /Border [0 0 0] /Contents (Back to the start) "
        "/Dest [3 0 R /Fit] >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [20 250 250 270] /Contents (Shared note) /DA (0 g /F1 10 Tf) "
        "/P 3 0 R >>",
        "<< /Font << /F1 20 0 R >> >>",
        "<< /FT /Tx /T (shared) /V (Shared value) /Kids [11 0 R 21 0 R] >>",
        "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [20 200 200 230] /F 4 /P 3 0 R >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (merged) /V (Merged value) /Rect [20 160 200 190] /F 4 >>",
        "<< /Type /Annot /Subtype /Widget /FT /Tx /T (card) /V (" + card + ") /Rect [20 100 200 130] /P 4 0 R /F 4 >>",
        "<< /Type /Annot /Subtype /Text /Rect [250 350 270 370] /Contents (Shared remark) /Popup 15 0 R >>",
        "<< /Type /Annot /Subtype /Popup /Rect [150 250 290 330] /Parent 14 0 R >>",
        "<< /Type /Annot /Subtype /FreeText /Rect [20 60 250 80] /Contents (" + address + ") /DA (0 g /F1 10 Tf) >>",
        stream("BT /F1 12 Tf 20 300 Td (Old words of page two) Tj 0 -20 Td (" + address + ") Tj 0 -20 Td (" + card +
               ") Tj ET"),
        stream("BT /F1 12 Tf 20 300 Td (Page three stays) Tj ET"),
        "[" + shared + " << /Type /Annot /Subtype /Link /Rect [200 20 280 40] /Border [0 0 0] /Dest [5 0 R /Fit] >>]",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Annot /Subtype /Widget /Parent 10 0 R /Rect [20 20 200 50] /F 4 /P 4 0 R >>",
    });
}

// What a reader shows of a page's annotations: where, what they say, their field's value, where a pop-up opens.
std::string described(QPDFPageObjectHelper page) {
    std::string out;
    for (QPDFAnnotationObjectHelper helper : page.getAnnotations()) {
        QPDFObjectHandle annot = helper.getObjectHandle();
        for (const char* key : {"/Subtype", "/Rect", "/Contents", "/T", "/V"})
            out += annot.getKey(key).unparse() + " ";
        for (const char* link : {"/Parent", "/Popup"})
            if (annot.getKey(link).isDictionary())
                out += annot.getKey(link).getKey("/V").unparse() + annot.getKey(link).getKey("/Rect").unparse();
        out += '\n';
    }
    return out;
}

} // namespace

// An annotation another page lists too stays there as it was; a field stays while a page shows one of its widgets.
TEST(PdfRewrite, AnAnnotationOtherPagesListTooStaysAsItWasOnThem) {
    const struct {
        const char* what;
        bool oneArray;
        std::vector<int> replaced;
        bool redacted;
        bool twice = false;
    } cases[] = {
        {"page 2 cropped and redacted", false, {1}, true},
        {"one array for both, page 2 cropped", true, {1}, false},
        {"both pages cropped and redacted", false, {0, 1}, true},
        {"page 2, listing its field twice, redacted", false, {1}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Folder folder;
        const QString doc = folder.write(QStringLiteral("doc.pdf"), sharing(c.oneArray, c.twice)).toLocalFile();
        const QString out = folder.write(QStringLiteral("out.pdf"), QByteArray()).toLocalFile();
        std::vector<PdfRewrite::Page> pages;
        for (int index : c.replaced) {
            pages.push_back(PdfRewrite::page(index, solid(150, 200, Qt::green), 1.0));
            pages.back().redacted = c.redacted;
        }
        const PdfRewrite::Result result = PdfRewrite::write(doc, pages, out, limit);
        ASSERT_TRUE(result.written) << result.failure.toStdString();
        EXPECT_EQ(qpdfTool({"--check", out}), 0);

        QPDF before, after;
        auto was = pagesOf(before, doc), now = pagesOf(after, out);
        ASSERT_EQ(now.size(), 3u);
        const bool firstStays = c.replaced.size() == 1;
        if (firstStays)
            EXPECT_EQ(described(now[0]), described(was[0]));
        // Each widget a page shows still belongs to the form, the copies too.
        std::set<QPDFObjGen> form;
        std::vector<QPDFObjectHandle> todo{after.getRoot().getKey("/AcroForm").getKey("/Fields")};
        for (QPDFObjectHandle fields; !todo.empty();) {
            fields = todo.back();
            todo.pop_back();
            for (int i = 0; fields.isArray() && i < fields.getArrayNItems(); ++i)
                if (form.insert(fields.getArrayItem(i).getObjGen()).second)
                    todo.push_back(fields.getArrayItem(i).getKey("/Kids"));
        }
        for (QPDFPageObjectHelper page : now)
            for (QPDFAnnotationObjectHelper annot : page.getAnnotations("/Widget"))
                EXPECT_TRUE(form.count(annot.getObjectHandle().getObjGen())) << annot.getObjectHandle().unparse();

        // The link moved with the page, without its words when redacted; a remark's copy opens its own pop-up.
        QPDFObjectHandle annots = now[1].getObjectHandle().getKey("/Annots");
        EXPECT_DOUBLE_EQ(annots.getArrayItem(0).getKey("/Rect").getArrayAsRectangle().urx, 60.0);
        if (c.redacted) {
            EXPECT_EQ(annots.getArrayNItems(), 1);
            EXPECT_TRUE(annots.getArrayItem(0).getKey("/Contents").isNull());
        } else {
            ASSERT_EQ(annots.getArrayNItems(), was[1].getObjectHandle().getKey("/Annots").getArrayNItems());
            QPDFObjectHandle remark = annots.getArrayItem(4), popup = annots.getArrayItem(5);
            EXPECT_EQ(remark.getKey("/Popup").getObjGen(), popup.getObjGen());
            EXPECT_EQ(popup.getKey("/Parent").getObjGen(), remark.getObjGen());
        }

        qpdfTool({"--qdf", "--object-streams=disable", out, folder.path(QStringLiteral("qdf.pdf"))});
        const QByteArray all = folder.read(QStringLiteral("qdf.pdf"));
        EXPECT_EQ(all.contains(address) || all.contains(card), !c.redacted);
        for (const char* shared : {"Shared note", "Shared value", "Merged value", "Shared remark"})
            EXPECT_EQ(all.contains(shared), firstStays || !c.redacted) << shared;
    }
}

namespace {

// The secrets a document holds outside its pages, each in a place of its own.
const char* const author = "ann.lee@example.org";
const char* const creatorPhone = "+49 30 1234 5678";
const char* const xmpCreator = "max.roe@example.net";
const char* const noteCard = "5555 5555 5555 4444";
const char* const fieldIban = "GB29 NWBK 6016 1331 9268 19";
const char* const titleKey = "sk_live_4eC39HqLyjWDarjtT1zdp7dc";
const char* const deepToken = "ghp_16C7e42F292c6912E7710c838347Ae178B4a";
const char* const destAddress = "jane.doe@example.com";
const char* const labelKey = "AKIAIOSFODNN7EXAMPLE";
const char* const xmpRights = "sam.poe@example.io";      // written with a character reference
const char* const drawnPhone = "+44 20 7946 0958";       // a hidden note's text, kerned apart in its appearance
const char* const signerMail = "lee.kim@example.co.uk";  // a signature's contact
const char* const fileMail = "kai.wu@example.com";       // an attachment's name, which then meets another's
const char* const scriptMail = "ops@example.dev";        // a field's script, kept in a stream
const char* const oldDest = "old.dest@example.org";      // a destination named by a name object
const char* const wideXmp = "wu.li@example.cn";          // a page's metadata, written as UTF-16
const char* const commentXmp = "ivo.kos@example.hr";     // the metadata's title, parted by a comment at its "@"
const char* const attachedMail = "eva.lind@example.se";  // the words of an attached file, in runs
const char* const wideFileMail = "tove.ness@example.no"; // a note's attached file, UTF-16, no /Type
const char* const cdataMail = "ada.ek@example.fi";       // the metadata's description, half of it in CDATA
const char* const stampMail = "roni.vest@example.it";    // a stamp's look, in white and kerned apart
const char* const unusedMail = "ulla.berg@example.dk";   // a drawing page 2 holds and never draws

QByteArray utf16(const QString& text, bool bigEndian = true) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
        bytes += bigEndian ? hi : lo, bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

// Two pages; the author ended by a zero byte, the creator stored as UTF-16, the note's words also as rich text, the
// field without an appearance, the token three levels down the outline, the address in the name of the destination a
// link on page 1 leads by (a name that then meets another), the key in the pages' label; a hidden note drawn by an
// appearance of its own, a signature, two attachments of one file of words, the metadata's title parted by a comment.
QByteArray stringsEverywhere() {
    using HostilePdfs::stream;
    const QByteArray card(noteCard), key(titleKey), dest = QByteArray(destAddress) + "a";
    return HostilePdfs::objects(
        {
            "<< /Type /Catalog /Pages 2 0 R /Dests << /" + QByteArray(oldDest).replace("@", "#40") +
                " [4 0 R /Fit] /x [3 0 R /Fit] >> /Outlines 8 0 R /Names << /Dests 14 0 R /EmbeddedFiles 20 0 R >> "
                "/PageLabels << /Nums [0 << /S "
                "/D /P (" +
                QByteArray(labelKey) + "-) >>] >> /AcroForm << /Fields [12 0 R 18 0 R] >> /Metadata 15 0 R >>",
            "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 300 400] >>",
            "<< /Type /Page /Parent 2 0 R /Contents 5 0 R /Annots [6 0 R] >>",
            "<< /Type /Page /Parent 2 0 R /Contents [5 0 R 34 0 R] /Annots [7 0 R 12 0 R 16 0 R 26 0 R 28 0 R 30 0 R] "
            "/Metadata 27 0 R /Resources << /XObject << /Unused 32 0 R /Used 33 0 R >> >> >>",
            stream("BT ET"),
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /Border [0 0 0] /Dest (" + dest + ") >>",
            "<< /Type /Annot /Subtype /Text /Rect [20 20 40 40] /T (Reviewer) /Contents (Call " + card +
                " now) /RC (<?xml version=\"1.0\"?><body><p>Call " + QByteArray(card).replace(" ", "&#32;") +
                " now</p></body>) >>",
            "<< /Type /Outlines /First 9 0 R /Last 9 0 R /Count 3 >>",
            "<< /Title (Chapter) /Parent 8 0 R /First 10 0 R /Last 10 0 R /Count 2 /Dest [3 0 R /Fit] >>",
            "<< /Title (Section) /Parent 9 0 R /First 11 0 R /Last 11 0 R /Count 1 /Dest [3 0 R /Fit] >>",
            "<< /Title (Deep " + QByteArray(deepToken) + ") /Parent 10 0 R /Dest [4 0 R /Fit] >>",
            "<< /Type /Annot /Subtype /Widget /FT /Tx /T (iban) /V (" + QByteArray(fieldIban) + ") /DV (" +
                QByteArray(fieldIban) +
                ") /Rect [20 100 200 130] /P 4 0 R /F 4 /AA << /K << /S /JavaScript /JS 25 0 R "
                ">> >> >>",
            "<< /Title (Keys " + key + " and " + key + ") /Author (" + QByteArray(author) + "\\000) /Creator <FEFF" +
                utf16(QStringLiteral("Zo\u00eb \u00dcnal ") + QString::fromLatin1(creatorPhone)).toHex() +
                "> /CreationDate (D:20240131120000+01'00') >>",
            "<< /Names [(a) [3 0 R /Fit] (b) [3 0 R /Fit] (" + dest + ") [4 0 R /Fit] (zzz) [3 0 R /Fit]] >>",
            stream("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description rdf:about=\"uuid:6f1c4c0e-8a8e-"
                   "4b5e-9b1a-2c3d4e5f6a7b\" xmpMM:DocumentID=\"uuid:0d9f8e7c-6b5a-4c3d-9e2f-1a2b3c4d5e6f\"><dc:"
                   "creator><rdf:Seq><rdf:li>" +
                       QByteArray(xmpCreator) + "</rdf:li></rdf:Seq></dc:creator><dc:rights>" +
                       QByteArray(xmpRights).replace("@", "&#64;") + "</dc:rights><dc:title><rdf:Alt><rdf:li>" +
                       QByteArray(commentXmp).replace("@", "<!-- x -->@") +
                       "</rdf:li></rdf:Alt></dc:title><dc:description><rdf:Alt><rdf:li>" +
                       QByteArray(cdataMail).replace("@", "@<![CDATA[") +
                       "]]></rdf:li></rdf:Alt></dc:description></rdf:Description></rdf:RDF>"
                       "</x:xmpmeta>",
                   "/Type /Metadata /Subtype /XML"),
            "<< /Type /Annot /Subtype /FreeText /F 2 /Rect [20 200 200 220] /DA (/Helv 9 Tf) /Contents (Ring " +
                QByteArray(drawnPhone) + ") /AP << /N 17 0 R >> >>",
            stream("BT /Helv 9 Tf 2 5 Td [(Ring +44 20 79) -30 (46 0958)] TJ ET", "/Subtype /Form /BBox [0 0 180 20]"),
            "<< /FT /Sig /T (approval) /V 19 0 R /Subtype /Widget /Rect [0 0 50 20] /AP << /N 24 0 R >> >>",
            "<< /Type /Sig /Filter /Adobe.PPKLite /Name (Lee Kim) /ContactInfo (" + QByteArray(signerMail) +
                ") /ByteRange [0 10 20 10] /Contents <3082000a06092a864886f70d010702> >>",
            "<< /Names [(notes-.txt) 21 0 R (notes-" + QByteArray(fileMail) + ".txt) 22 0 R] >>",
            "<< /Type /Filespec /UF (notes-.txt) /EF << /F 23 0 R >> >>",
            "<< /Type /Filespec /UF (notes-" + QByteArray(fileMail) + ".txt) /EF << /F 23 0 R >> >>",
            // Stored in runs: one run of 29 literal bytes, then the end.
            stream(char(28) + QByteArray("notes for ") + QByteArray(attachedMail) + char(-128),
                   "/Type /EmbeddedFile /Filter /RunLengthDecode /Params << /Size 29 >>"),
            stream("0 0 1 rg 0 0 50 20 re f", "/Subtype /Form /BBox [0 0 50 20]"),
            stream("this.mailDoc({cTo: \"" + QByteArray(scriptMail) + "\"});"),
            "<< /Type /Annot /Subtype /Link /Rect [0 0 10 10] /A << /S /GoTo /D /" +
                QByteArray(oldDest).replace("@", "#40") + " >> >>",
            stream(utf16(QStringLiteral(
                             "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><rdf:Description><dc:creator><rdf:Seq>"
                             "<rdf:li>%1</rdf:li></rdf:Seq></dc:creator></rdf:Description></rdf:RDF></x:xmpmeta>")
                             .arg(QString::fromLatin1(wideXmp))),
                   "/Type /Metadata /Subtype /XML"),
            "<< /Type /Annot /Subtype /FileAttachment /Rect [60 60 80 80] /FS << /Type /Filespec /UF (memo.txt) "
            "/EF << /F 29 0 R >> >> >>",
            stream(utf16(QStringLiteral("\uFEFFWrite to %1\n").arg(QString::fromLatin1(wideFileMail)), false)),
            "<< /Type /Annot /Subtype /Stamp /Rect [20 250 200 270] /F 4 /AP << /N 31 0 R >> >>",
            stream("1 1 1 rg BT /Helv 9 Tf 2 5 Td [(Write to " + QByteArray(stampMail).insert(4, ") -20 (") +
                       ")] TJ ET",
                   "/Subtype /Form /BBox [0 0 180 20]"),
            stream("BT /Helv 9 Tf 2 5 Td (Mail " + QByteArray(unusedMail) + ") Tj ET",
                   "/Type /XObject /Subtype /Form /BBox [0 0 180 20]"),
            stream("BT ET", "/Type /XObject /Subtype /Form /BBox [0 0 10 10]"),
            stream("/Used Do"),
        },
        "/Info 13 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]");
}

// Whether qpdf's plain form of a document holds the text: as it is, or as UTF-16, in a literal or in hex, in XML
// with character references, or kerned apart in a drawing's text.
bool holds(const QByteArray& qdf, const QString& text) {
    QString plain = QString::fromLatin1(qdf);
    // What a reader of XML reads: the text around a comment or a CDATA section as one.
    plain.remove(QRegularExpression(QStringLiteral("<!--.*?-->"), QRegularExpression::DotMatchesEverythingOption));
    plain.remove(QRegularExpression(QStringLiteral("<!\\[CDATA\\[|\\]\\]>")));
    const QRegularExpression reference(QStringLiteral("&#([0-9]+);"));
    for (QRegularExpressionMatch m = reference.match(plain); m.hasMatch();
         m = reference.match(plain, m.capturedStart()))
        plain.replace(m.capturedStart(), m.capturedLength(), QChar(m.captured(1).toInt()));
    const QByteArray joined =
        QString(plain).remove(QRegularExpression(QStringLiteral("\\)\\s*-?[0-9.]+\\s*\\("))).toLatin1();
    for (const QByteArray& bytes : {text.toUtf8(), utf16(text), utf16(text, false)})
        for (const QByteArray& all : {qdf, plain.toLatin1(), joined})
            if (all.contains(bytes) || all.contains(bytes.toHex()) || all.contains(bytes.toHex().toUpper()))
                return true;
    return false;
}

} // namespace

// Every text string of the document and its metadata's text are listed for the search, dates and identifiers not;
// a secret handed to the writer leaves every one of them, every time it occurs, while everything else stays, and
// a link still finds the destination whose name lost it.
TEST(PdfRewrite, ASecretLeavesEveryStringOfTheDocument) {
    Folder folder;
    const QString doc = folder.write(QStringLiteral("doc.pdf"), stringsEverywhere()).toLocalFile();
    const std::optional<QStringList> listed = PdfRewrite::strings(doc, limit);
    ASSERT_TRUE(listed);
    const struct {
        const char* what;
        const char* secret;
        bool withPage;      // page 1 is replaced in the same write
        bool listed = true; // a word the search reads; else found elsewhere and only taken out here
    } rows[] = {
        {"the author, ended by a zero byte", author, true},
        {"the creator, as UTF-16", creatorPhone, true},
        {"the metadata's creator", xmpCreator, true},
        {"a note on another page, and its rich text with character references", noteCard, true},
        {"a field's value and default without an appearance", fieldIban, true},
        {"only the title, twice in it, no page", titleKey, false},
        {"an outline entry three levels down", deepToken, true},
        {"a destination's name, which then meets another's", destAddress, false},
        {"the pages' label", labelKey, false},
        {"the metadata's rights, with a character reference", xmpRights, false},
        {"a hidden note and its appearance", drawnPhone, true},
        {"a signer's contact", signerMail, false},
        {"an attachment's name that meets another's", fileMail, false},
        {"a field's script in a stream", scriptMail, false},
        {"a destination named by a name object", oldDest, false},
        {"a page's metadata in UTF-16", wideXmp, false},
        {"the metadata's title, parted by a comment", commentXmp, false},
        {"an attached file's words, stored in runs", attachedMail, true},
        {"a note's attached file in UTF-16, its stream not saying what it is", wideFileMail, false},
        {"the metadata's description, half of it in CDATA", cdataMail, false},
        {"a stamp's look drawn in white", stampMail, false, false},
        {"a drawing the page holds but never draws", unusedMail, true, false},
    };
    // Nothing of the pages, the secrets or the document's words has a name in the temporary folder while the
    // writer runs: a program killed meanwhile would leave them there for good.
    {
        Folder temp;
        const QString seen = folder.path(QStringLiteral("seen")), wrapper = folder.path(QStringLiteral("writer"));
        folder.write(QStringLiteral("writer"),
                     "#!/bin/sh\nls -A \"$TMPDIR\" >>'" + QFile::encodeName(seen) + "'\nexec '" +
                         QFile::encodeName(
                             ChildProcesses::find(QStringLiteral("pictolarium-pdfwrite"), QStringLiteral("pdfwrite"))) +
                         "' \"$@\"\n");
        QFile::setPermissions(wrapper, QFile::ReadOwner | QFile::ExeOwner);
        const QByteArray tmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(temp.root()));
        PdfRewrite::setProgram(wrapper);
        const std::optional<QStringList> again = PdfRewrite::strings(doc, limit);
        const PdfRewrite::Result written = PdfRewrite::write(
            doc, {PdfRewrite::page(0, solid(150, 200, Qt::green), 1.0)},
            folder.write(QStringLiteral("out.pdf"), QByteArray()).toLocalFile(), limit, {QString::fromLatin1(author)});
        PdfRewrite::setProgram({});
        tmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", tmp);
        EXPECT_EQ(again, listed);
        EXPECT_TRUE(written.written) << written.failure.toStdString();
        EXPECT_EQ(folder.read(QStringLiteral("seen")).toStdString(), "");
        EXPECT_EQ(temp.names(), QStringList());
    }
    const QString words = listed->join(u'|');
    for (const auto& row : rows)
        EXPECT_EQ(words.contains(QString::fromLatin1(row.secret)), row.listed)
            << row.what << " in " << words.toStdString();
    EXPECT_FALSE(words.contains(QStringLiteral("D:2024")) || words.contains(QStringLiteral("uuid:")))
        << words.toStdString();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const QString out = folder.write(QStringLiteral("out.pdf"), QByteArray()).toLocalFile();
        std::vector<PdfRewrite::Page> pages;
        if (row.withPage)
            pages.push_back(PdfRewrite::page(0, solid(150, 200, Qt::green), 1.0));
        const PdfRewrite::Result result = PdfRewrite::write(doc, pages, out, limit, {QString::fromLatin1(row.secret)});
        ASSERT_TRUE(result.written) << result.failure.toStdString();
        EXPECT_EQ(qpdfTool({"--check", out}), 0);
        qpdfTool({"--qdf", "--object-streams=disable", out, folder.path(QStringLiteral("qdf.pdf"))});
        const QByteArray all = folder.read(QStringLiteral("qdf.pdf"));
        EXPECT_FALSE(holds(all, QString::fromLatin1(row.secret)));
        for (const auto& other : rows)
            if (other.secret != row.secret)
                EXPECT_TRUE(holds(all, QString::fromLatin1(other.secret))) << other.what << " stays";
        for (const QString& kept :
             {QStringLiteral("D:20240131120000"), QStringLiteral("uuid:0d9f8e7c"), QStringLiteral("Reviewer")})
            EXPECT_TRUE(holds(all, kept)) << kept.toStdString();
        QPDF after;
        auto now = pagesOf(after, out);
        ASSERT_EQ(now.size(), 2u);
        const std::string creator = after.getTrailer().getKey("/Info").getKey("/Creator").getUTF8Value();
        EXPECT_EQ(QString::fromStdString(creator).startsWith(QStringLiteral("Zo\u00eb \u00dcnal ")), true) << creator;

        // The link on page 1 still leads to page 2 through the destinations' names.
        const std::string name =
            now[0].getObjectHandle().getKey("/Annots").getArrayItem(0).getKey("/Dest").getUTF8Value();
        QPDFObjectHandle found;
        EXPECT_TRUE(QPDFNameTreeObjectHelper(after.getRoot().getKey("/Names").getKey("/Dests"), after, false)
                        .findObject(name, found))
            << name;
        EXPECT_EQ(destPage(found), now[1].getObjectHandle().getObjGen());
        // The link on page 2 still leads to page 2 through the older dictionary of destinations.
        const std::string named =
            now[1].getObjectHandle().getKey("/Annots").getArrayItem(3).getKey("/A").getKey("/D").getName();
        EXPECT_EQ(destPage(after.getRoot().getKey("/Dests").getKey(named)), now[1].getObjectHandle().getObjGen())
            << named;
        // The signature still shows as it did: its value is no word of what it draws.
        EXPECT_TRUE(after.getRoot().getKey("/AcroForm").getKey("/Fields").getArrayItem(1).hasKey("/AP"));
        // Both attachments stay, whatever their names became.
        int attached = 0;
        for (const auto& entry :
             QPDFNameTreeObjectHelper(after.getRoot().getKey("/Names").getKey("/EmbeddedFiles"), after, false)) {
            QPDFObjectHandle file = entry.second;
            EXPECT_TRUE(file.getKey("/EF").getKey("/F").isStream()) << entry.first;
            ++attached;
        }
        EXPECT_EQ(attached, 2);
        // What page 2 draws stays.
        EXPECT_TRUE(now[1].getAttribute("/Resources", false).getKey("/XObject").hasKey("/Used"));
    }
}
