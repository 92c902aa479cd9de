// Draws the three 16 x 16 tool pictures of the quota entries window and writes them as PNG
// files into the current folder. Run once by hand when a picture changes; the PNG files are
// kept in the repository and built into the program as resources. Not part of the build
// (the .cc extension keeps it out of the source globs):
//
//   g++ -std=c++20 -fPIC MakeImages.cc $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make-images
//   (cd src/entries/images && QT_QPA_PLATFORM=offscreen /tmp/make-images)

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>

#include <cstdio>

namespace {
QImage Blank() {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// A property sheet: a page with a folded corner, a caption bar and lines of fields.
QImage PropertySheet() {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    const QColor edge(64, 64, 64);
    QPolygon page;
    page << QPoint(2, 0) << QPoint(10, 0) << QPoint(13, 3) << QPoint(13, 15) << QPoint(2, 15);
    p.setPen(edge);
    p.setBrush(Qt::white);
    p.drawPolygon(page);
    // the folded corner
    p.setBrush(QColor(192, 192, 192));
    QPolygon fold;
    fold << QPoint(10, 0) << QPoint(10, 3) << QPoint(13, 3);
    p.drawPolygon(fold);
    // a caption bar
    p.fillRect(QRect(4, 2, 5, 2), QColor(0, 0, 128));
    // labels and their fields
    for (int y = 6; y <= 12; y += 3) {
        p.fillRect(QRect(4, y, 2, 1), QColor(96, 96, 96));
        p.setPen(QColor(128, 128, 128));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(7, y - 1, 4, 2));
    }
    return image;
}

// A red exclamation mark: a tapering bar over a round dot.
QImage ExclamationMark() {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor red(204, 0, 0);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    QPolygonF bar;
    bar << QPointF(5.5, 1) << QPointF(10.5, 1) << QPointF(9, 10.5) << QPointF(7, 10.5);
    p.drawPolygon(bar);
    p.drawEllipse(QPointF(8, 13.5), 1.9, 1.9);
    return image;
}

// An upward arrow: a head over a shaft, dark with a lighter face.
QImage UpwardArrow() {
    QImage image = Blank();
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath arrow;
    arrow.moveTo(8, 1);
    arrow.lineTo(14.5, 8);
    arrow.lineTo(10.5, 8);
    arrow.lineTo(10.5, 15);
    arrow.lineTo(5.5, 15);
    arrow.lineTo(5.5, 8);
    arrow.lineTo(1.5, 8);
    arrow.closeSubpath();
    p.setPen(QPen(QColor(0, 64, 0), 1.0));
    p.setBrush(QColor(0, 160, 0));
    p.drawPath(arrow);
    return image;
}

bool Save(const QImage& image, const char* name) {
    if (!image.save(QString::fromLatin1(name), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", name);
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const bool ok = Save(PropertySheet(), "properties.png") &&
                    Save(ExclamationMark(), "refresh.png") && Save(UpwardArrow(), "close.png");
    return ok ? 0 : 1;
}
