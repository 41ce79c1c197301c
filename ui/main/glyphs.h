// Small pictures drawn in code: tool-bar glyphs, the window icon and the
// About box's logo and banner.
#pragma once
#include <QIcon>
#include <QPixmap>

namespace velcor::ui {

enum class Glyph {
    Exit, Open, OpenMore, LoadHse, Download, Auto, Blank, Erase, Program, Verify, Lock, Barcode, Search,
};

QIcon GlyphIcon(Glyph glyph);
QIcon ApplicationIcon();
QPixmap LogoPixmap(int size);
QPixmap BannerPixmap(int width, int height);

}  // namespace velcor::ui
