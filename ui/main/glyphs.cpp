/*
 * Paints every picture of the window in code with QPainter rather than loading image files. Paint
 * draws one tool-bar glyph into a 16-unit box, composed from the chip, arrow and folder helpers;
 * GlyphIcon renders it at two pixel densities into one icon. LogoPixmap and BannerPixmap draw at
 * whatever size they are given, and ApplicationIcon gathers the logo at four sizes for the window
 * icon.
 */
#include "ui/main/glyphs.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace velcor::ui {

namespace {

// The logical edge of a tool-bar glyph; Paint's coordinates all lie within 0..16 of it.
constexpr int kGlyphSize = 16;

// A chip outline with pins, the common motif of the programmer's pictures.
void DrawChip(QPainter& p, const QRectF& body, const QColor& fill) {
    // The pins are drawn before the body so the body's fill covers their inner ends; the same pen
    // then outlines the body.
    p.setPen(QPen(QColor(60, 60, 60), 1));
    const int pins = 3;
    // Three pins per side at quarters of the height: for the usual body of height 11 they sit
    // 2.75, 5.5 and 8.25 below its top.
    const qreal step = body.height() / (pins + 1);
    for (int i = 1; i <= pins; ++i) {
        const qreal y = body.top() + step * i;
        p.drawLine(QPointF(body.left() - 2, y), QPointF(body.left(), y));
        p.drawLine(QPointF(body.right(), y), QPointF(body.right() + 2, y));
    }
    p.setBrush(fill);
    p.drawRect(body);
}

// A shaft 4 wide that widens into a head 10 wide and 5 high, whose point is at `bottom`.
void DrawArrowDown(QPainter& p, qreal cx, qreal top, qreal bottom, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    QPainterPath path;
    path.moveTo(cx - 2, top);
    path.lineTo(cx + 2, top);
    path.lineTo(cx + 2, bottom - 5);
    path.lineTo(cx + 5, bottom - 5);
    path.lineTo(cx, bottom);
    path.lineTo(cx - 5, bottom - 5);
    path.lineTo(cx - 2, bottom - 5);
    path.closeSubpath();
    p.drawPath(path);
}

void DrawFolder(QPainter& p) {
    p.setPen(QPen(QColor(150, 110, 20), 1));
    p.setBrush(QColor(250, 210, 90));
    QPainterPath path;
    path.moveTo(1.5, 3.5);
    path.lineTo(6.5, 3.5);
    path.lineTo(8, 5.5);
    path.lineTo(14.5, 5.5);
    path.lineTo(14.5, 13.5);
    path.lineTo(1.5, 13.5);
    path.closeSubpath();
    p.drawPath(path);
}

void Paint(QPainter& p, Glyph glyph) {
    // Coordinates ending in .5 put 1-pixel pen strokes on pixel centres, so outlines stay sharp
    // with antialiasing on.
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor blue(30, 80, 200), green(20, 150, 60), red(200, 40, 40);
    switch (glyph) {
    case Glyph::Exit:
        p.setPen(QPen(QColor(90, 60, 30), 1));
        p.setBrush(QColor(190, 140, 80));
        p.drawRect(QRectF(2.5, 1.5, 7, 13));
        p.setPen(QPen(red, 2));
        p.drawLine(QPointF(8, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 5), QPointF(14.5, 8));
        p.drawLine(QPointF(12, 11), QPointF(14.5, 8));
        break;
    case Glyph::Open:
        DrawFolder(p);
        break;
    case Glyph::OpenMore:
        DrawFolder(p);
        p.setPen(QPen(green, 2));
        p.drawLine(QPointF(11, 8), QPointF(11, 14));
        p.drawLine(QPointF(8, 11), QPointF(14, 11));
        break;
    case Glyph::LoadHse:
        DrawChip(p, QRectF(4.5, 2.5, 7, 11), QColor(120, 80, 170));
        break;
    case Glyph::Download:
        DrawChip(p, QRectF(4.5, 8.5, 7, 6), QColor(70, 70, 70));
        // The arrow ends at 8, just above the chip body that starts at 8.5.
        DrawArrowDown(p, 8, 0, 8, blue);
        break;
    case Glyph::Auto: {
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        QPainterPath path;
        path.moveTo(3, 2);
        path.lineTo(14, 8);
        path.lineTo(3, 14);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    case Glyph::Blank:
        DrawChip(p, QRectF(4.5, 2.5, 7, 11), Qt::white);
        break;
    case Glyph::Erase:
        DrawChip(p, QRectF(4.5, 2.5, 7, 11), QColor(230, 230, 230));
        p.setPen(QPen(red, 2));
        p.drawLine(QPointF(5, 4), QPointF(11, 12));
        p.drawLine(QPointF(11, 4), QPointF(5, 12));
        break;
    case Glyph::Program:
        DrawChip(p, QRectF(4.5, 2.5, 7, 11), QColor(70, 70, 70));
        p.setPen(QPen(QColor(250, 200, 40), 1.5));
        p.drawLine(QPointF(9, 4), QPointF(7, 8));
        p.drawLine(QPointF(7, 8), QPointF(9, 8));
        p.drawLine(QPointF(9, 8), QPointF(7, 12));
        break;
    case Glyph::Verify:
        p.setPen(QPen(green, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(2.5, 8.5), QPointF(6, 12.5));
        p.drawLine(QPointF(6, 12.5), QPointF(13.5, 3.5));
        break;
    case Glyph::Lock:
        p.setPen(QPen(QColor(110, 110, 110), 2));
        p.setBrush(Qt::NoBrush);
        // Arc angles are in sixteenths of a degree, so 0 to 180*16 is the upper half of the
        // ellipse: the shackle.
        p.drawArc(QRectF(4.5, 1.5, 7, 9), 0, 180 * 16);
        p.drawLine(QPointF(4.5, 6), QPointF(4.5, 8));
        p.drawLine(QPointF(11.5, 6), QPointF(11.5, 8));
        p.setPen(QPen(QColor(150, 110, 20), 1));
        p.setBrush(QColor(240, 190, 60));
        p.drawRect(QRectF(2.5, 7.5, 11, 7));
        break;
    case Glyph::Barcode:
        // Without antialiasing the integer bars fill whole pixels; a bar whose x is a multiple of
        // 3 is 2 wide, the others 1.
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        for (int x : {1, 3, 4, 7, 9, 10, 12, 14}) p.drawRect(x, 2, x % 3 == 0 ? 2 : 1, 12);
        break;
    case Glyph::Search:
        p.setPen(QPen(blue, 2));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 2, 8, 8));
        p.drawLine(QPointF(9, 9), QPointF(14, 14));
        break;
    }
}

}  // namespace

QIcon GlyphIcon(Glyph glyph) {
    QIcon icon;
    for (int scale : {1, 2}) {
        // Rendered at scale 2 with a device pixel ratio of 2, the painter still works in 16
        // logical units, so Paint's coordinates serve both pixmaps.
        QPixmap pm(kGlyphSize * scale, kGlyphSize * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        Paint(p, glyph);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QPixmap LogoPixmap(int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    const qreal s = size;
    QLinearGradient g(0, 0, s, s);
    g.setColorAt(0, QColor(40, 110, 220));
    g.setColorAt(1, QColor(10, 40, 120));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The corner radius is 18% of the edge, so the logo keeps its shape from 16 to 64 pixels.
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);
    // A chip with pins in the middle.
    const QRectF body(s * 0.28, s * 0.22, s * 0.44, s * 0.56);
    // Pen width grows with the size but never drops below one pixel.
    p.setPen(QPen(QColor(220, 220, 220), qMax<qreal>(1, s / 40)));
    // Four pins per side at fifths of the body height, reaching a tenth of the size outward.
    for (int i = 1; i <= 4; ++i) {
        const qreal y = body.top() + body.height() * i / 5;
        p.drawLine(QPointF(body.left() - s * 0.1, y), QPointF(body.left(), y));
        p.drawLine(QPointF(body.right(), y), QPointF(body.right() + s * 0.1, y));
    }
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(body, s * 0.03, s * 0.03);
    p.setPen(QColor(250, 200, 40));
    QFont f;
    f.setBold(true);
    // For a 16-pixel logo 30% would be 4.8, so the 6-pixel floor applies.
    f.setPixelSize(qMax(6, static_cast<int>(s * 0.3)));
    p.setFont(f);
    p.drawText(body, Qt::AlignCenter, "V");
    return pm;
}

QPixmap BannerPixmap(int width, int height) {
    // Not filled transparent: the gradient below covers every pixel.
    QPixmap pm(width, height);
    QPainter p(&pm);
    QLinearGradient g(0, 0, width, 0);
    g.setColorAt(0, QColor(10, 40, 120));
    g.setColorAt(1, QColor(60, 140, 230));
    p.fillRect(pm.rect(), g);
    p.setPen(QColor(255, 255, 255, 60));
    // Faint diagonal stripes 8 pixels apart; starting at x = -height lets the first stripe reach
    // the left edge at the top.
    for (int x = -height; x < width; x += 8) p.drawLine(x, height, x + height, 0);
    p.setPen(Qt::white);
    QFont f;
    f.setBold(true);
    f.setPixelSize(qMax(8, height / 2));
    p.setFont(f);
    p.drawText(pm.rect().adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, "EFM8 / EFM32 / EFR32");
    return pm;
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) icon.addPixmap(LogoPixmap(size));
    return icon;
}

}  // namespace velcor::ui
