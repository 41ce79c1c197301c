/*
 * Maps the grid's data rows onto runs of 16-byte rows in buffers that the caller owns, and formats
 * a cell only when it is asked for. append numbers each run's rows on from rowCount_. runOf finds
 * the run that holds a row by a linear scan, and every accessor works from row - firstRow. Only
 * the pointers are kept, so the buffers must stay alive until clear.
 */
#include "images/hex_view.h"

namespace velcor {

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";
}

HexView::HexView() { runs_.reserve(8); }

void HexView::clear() {
    runs_.clear();
    rowCount_ = 0;
}

void HexView::append(const std::uint8_t* data, std::uint32_t rows, std::uint32_t labelBase, int labelDigits) {
    // An empty or null run is dropped and takes no row numbers.
    if (rows == 0 || data == nullptr) return;
    runs_.push_back({data, rowCount_, rows, labelBase, labelDigits});
    rowCount_ += rows;
}

const HexView::Run* HexView::runOf(std::uint32_t row) const {
    for (const Run& r : runs_)
        if (row >= r.firstRow && row - r.firstRow < r.rows) return &r;
    return nullptr;
}

const std::uint8_t* HexView::rowBytes(std::uint32_t row) const {
    const Run* r = runOf(row);
    return r == nullptr ? nullptr : r->data + static_cast<std::size_t>(row - r->firstRow) * 16;
}

std::uint32_t HexView::rowAddress(std::uint32_t row) const {
    const Run* r = runOf(row);
    return r == nullptr ? 0 : r->labelBase + (row - r->firstRow) * 16u;
}

std::size_t HexView::formatCell(std::uint32_t row, int column, char* out) const {
    out[0] = '\0';
    const Run* r = runOf(row);
    if (r == nullptr || column < 0 || column >= kColumns) return 0;
    const std::uint8_t* bytes = r->data + static_cast<std::size_t>(row - r->firstRow) * 16;
    if (column == 0) {
        // "0x%0.8x": at least `labelDigits` digits, more when the value needs them.
        const std::uint32_t address = r->labelBase + (row - r->firstRow) * 16u;
        int digits = 8;
        while (digits > r->labelDigits && ((address >> ((digits - 1) * 4)) & 0xF) == 0) --digits;
        std::size_t n = 0;
        out[n++] = '0';
        out[n++] = 'x';
        for (int d = digits - 1; d >= 0; --d) out[n++] = kHexDigits[(address >> (d * 4)) & 0xF];
        out[n] = '\0';
        return n;
    }
    if (column == kTextColumn) {
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t b = bytes[i];
            // 0x7F counts as a character here, as well as 0x20 to 0x7E.
            out[i] = (b >= 0x20 && b <= 0x7F) ? static_cast<char>(b) : '.';
        }
        out[16] = '\0';
        return 16;
    }
    // Columns 1 to 16 show bytes 0 to 15 of the row.
    const std::uint8_t b = bytes[column - 1];
    out[0] = kHexDigits[b >> 4];
    out[1] = kHexDigits[b & 0xF];
    out[2] = '\0';
    return 2;
}

std::string HexView::cellText(std::uint32_t row, int column) const {
    char buf[kCellCapacity];
    const std::size_t n = formatCell(row, column, buf);
    return std::string(buf, n);
}

std::string HexView::headerText(int column) {
    if (column < 1 || column > 16) return {};
    return std::string("  ") + kHexDigits[column - 1];
}

}  // namespace velcor
