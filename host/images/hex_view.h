// A hex grid described without storing any text: the grid's rows are runs
// of 16-byte rows of an image buffer, and every cell is formatted when it is
// asked for. Row 0 of the window's grid is its fixed header; the rows here
// are the data rows below it.
//
// Columns: 0 the row label ("0x" and eight or six upper-case hex digits),
// 1 to 16 the bytes as two upper-case hex digits, 17 the bytes as text
// (a byte from 0x20 to 0x7F as its character, any other as ".").
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/signal.h"

namespace velcor {

class HexView {
public:
    static constexpr int kColumns = 18;
    static constexpr int kTextColumn = 17;
    // Longest cell text plus its terminating zero (the text column).
    static constexpr std::size_t kCellCapacity = 17;
    // Widths in pixels: column 0, columns 1 to 16, column 17; row height.
    static constexpr int kLabelWidth = 70;
    static constexpr int kByteWidth = 25;
    static constexpr int kTextWidth = 130;
    static constexpr int kRowHeight = 20;

    HexView();

    // Starts the view afresh with no data rows.
    void clear();
    // Appends `rows` rows showing bytes data[16 r .. 16 r + 15]; row r is
    // labelled labelBase + 16 r with at least `labelDigits` hex digits.
    void append(const std::uint8_t* data, std::uint32_t rows, std::uint32_t labelBase, int labelDigits);
    // Announces that the view was rebuilt (front-ends reset their grids).
    void publish() const { changed.notify(); }

    std::uint32_t rowCount() const { return rowCount_; }
    // The 16 bytes a row shows (nullptr for a row outside the view).
    const std::uint8_t* rowBytes(std::uint32_t row) const;
    std::uint32_t rowAddress(std::uint32_t row) const;

    // Writes the cell's text into out (kCellCapacity bytes) and returns its
    // length; 0 for a cell outside the view.
    std::size_t formatCell(std::uint32_t row, int column, char* out) const;
    std::string cellText(std::uint32_t row, int column) const;
    // Header row: "  0" .. "  F" over columns 1 to 16, empty elsewhere.
    static std::string headerText(int column);

    Signal<> changed;

private:
    struct Run {
        const std::uint8_t* data;
        std::uint32_t firstRow;
        std::uint32_t rows;
        std::uint32_t labelBase;
        int labelDigits;
    };
    const Run* runOf(std::uint32_t row) const;

    std::vector<Run> runs_;
    std::uint32_t rowCount_ = 0;
};

}  // namespace velcor
