/*
 * Answers catalogue questions by walking the three families' series tables from FamilySeries, and
 * by reading part names and reported family numbers. Captions map to families and back. A part
 * name is located by scanning every family, series and part in order. Flash size is taken from the
 * digits in a name. A family number's text is either composed from a formula or picked from a
 * fixed list.
 */
#include "catalogue/catalogue.h"

namespace velcor {

// A value outside the three enumerators gives an empty string.
const char* FamilyCaption(Family family) {
    switch (family) {
        case Family::Efm32: return "EFM32xx";
        case Family::Efm8: return "EFM8xx";
        case Family::Efr: return "EFR/EZR32xx";
    }
    return "";
}

// Compares the whole caption with each family's caption in turn; `family` is written only when one
// matches.
bool FamilyFromCaption(std::string_view caption, Family& family) {
    for (Family f : {Family::Efm32, Family::Efm8, Family::Efr}) {
        if (caption == FamilyCaption(f)) {
            family = f;
            return true;
        }
    }
    return false;
}

// Scans every family, series and part, so a name listed twice gives two locations. An unknown name
// gives an empty vector.
std::vector<PartLocation> FindPart(std::string_view name) {
    std::vector<PartLocation> found;
    for (Family f : {Family::Efm32, Family::Efm8, Family::Efr}) {
        const auto series = FamilySeries(f);
        for (std::size_t s = 0; s < series.size(); ++s) {
            const auto parts = series[s].parts;
            for (std::size_t p = 0; p < parts.size(); ++p)
                if (name == parts[p]) found.push_back({f, static_cast<int>(s), static_cast<int>(p)});
        }
    }
    return found;
}

std::uint16_t FlashSizeFromName(std::string_view name) {
    // Characters are counted from 1; the search starts at the seventh, so the
    // "F" of "EFM"/"EFR" is never taken.
    std::size_t i = 6;
    while (i < name.size() && name[i] != 'F') ++i;
    // A name with no 'F' at or after index 6, including any name of six characters or fewer, gives
    // 0.
    if (i >= name.size()) return 0;
    std::uint16_t value = 0;
    // Digits are read up to the first non-digit. For "EFM32GG990F1024" the 'F' at index 10 is
    // found and the result is 1024. An 'F' followed by a letter gives 0.
    for (++i; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
        value = static_cast<std::uint16_t>(value * 10u + static_cast<unsigned>(name[i] - '0'));
    return value;
}

// Numbers 16 to 63 are composed from a formula. The rest are looked up, and unknown numbers fall
// to the undefined-family text.
std::string FamilyDescription(std::uint16_t number) {
    if (number >= 16 && number <= 63) {
        // EFR32 Series 1: 16 + 12 * (config - 1) + 3 * product + variant.
        const int k = number - 16;
        // Example: number 29 gives k = 13, so config 2, product 0 and variant 1, and the text
        // "EFR32MG12B EFR32 Mighty Gecko Family Series 1 Device Config 2."
        const int config = k / 12 + 1;
        const int product = (k % 12) / 3;
        const int variant = k % 3;
        if (product == 2) {
            // Zappy: only the first configuration has a text.
            if (config == 1) return "EFR32 Zappy Gecko Device Family.";
            return "EFMxx Undefined Family.";
        }
        // The tables are indexed by product (0-3), config - 1 (0-3) and variant (0-2). Because k
        // is at most 47, config stays between 1 and 4, so it is always a single digit.
        static const char* const kLetters[] = {"MG", "BG", "", "FG"};
        static const char* const kWords[] = {"Mighty", "Blue", "", "Flex"};
        static const char* const kSeriesNumber[] = {"1", "12", "13", "14"};
        static const char kVariant[] = {'P', 'B', 'V'};
        std::string text = "EFR32";
        text += kLetters[product];
        text += kSeriesNumber[config - 1];
        text += kVariant[variant];
        text += " EFR32 ";
        text += kWords[product];
        text += " Gecko Family Series 1 Device Config ";
        text += static_cast<char>('0' + config);
        text += '.';
        return text;
    }
    switch (number) {
        case 71: return "EFM32 Gecko Device Family.";
        case 72: return "EFM32GG EFM32 Giant Gecko Device Family.";
        case 73: return "EFM32TG EFM32 Tiny Gecko Device Family.";
        case 74: return "EFM32LG EFM32 Leopard Gecko Device Family.";
        case 75: return "EFM32WG EFM32 Wonder Gecko Device Family.";
        case 76: return "EFM32ZG EFM32 Zero Gecko Device Family.";
        case 77: return "EFM32HG EFM32 Happy Gecko Device Family.";
        case 81: return "EFM32PG1B EFM32 Pearl Gecko Family Series 1 Device Config 1.";
        case 83: return "EFM32JG1B EFM32 Jade Gecko Family Series 1 Device Config 1.";
        case 85: return "EFM32PG12B EFM32 Pearl Gecko Family Series 1 Device Config 2.";
        case 87: return "EFM32JG12B EFM32 Jade Gecko Family Series 1 Device Config 2.";
        case 100: return "EFM32GG11B EFM32 Giant Gecko Family Series 1 Device Config 1.";
        case 103: return "EFM32TG11B EFM32 Tiny Gecko Family Series 1 Device Config 1.";
        case 120: return "EZR32LG EZR32 Leopard Gecko Device Family.";
        case 121: return "EZR32WG EZR32 Wonder Gecko Device Family.";
        case 122: return "EZR32HG EZR32 Happy Gecko Device Family.";
        case 128: return "EFR32xG21 Wireless Gecko, SERIES2V0.";
        default: return "EFMxx Undefined Family.";
    }
}

}  // namespace velcor
