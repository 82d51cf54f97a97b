#include "text/progress_line.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/utf8.h"
#include "text/formatting.h"

namespace {

struct Range {
  char32_t first;
  char32_t last;
};

// What terminals commonly draw in no column: combining marks, zero-width
// spaces and joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2}, {0x05C4, 0x05C5},
    {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670}, {0x06D6, 0x06DC}, {0x06DF, 0x06E4},
    {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711}, {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0900, 0x0902},
    {0x093A, 0x093A}, {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963},
    {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// What terminals draw in two columns: East Asian wide and full-width
// characters and the emoji shown as pictures.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18AFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
    {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF},
    {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool InRanges(const Range (&ranges)[N], char32_t c) {
  const Range* found =
      std::upper_bound(std::begin(ranges), std::end(ranges), c, [](char32_t v, const Range& r) { return v < r.first; });
  return found != std::begin(ranges) && c <= (found - 1)->last;
}

std::size_t ColumnsOf(char32_t c) {
  if (InRanges(kZeroWidth, c)) return 0;
  return InRanges(kWide, c) ? 2 : 1;
}

// A piece of a shown name that is never cut: a character with the combining
// marks after it, or an escape such as "\x1b" or "\\".
struct Piece {
  std::size_t start = 0;
  std::size_t size = 0;
  std::size_t columns = 0;
};

std::vector<Piece> PiecesOf(std::u16string_view shown, bool escaped) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < shown.size();) {
    const std::size_t start = i;
    if (escaped && shown[i] == u'\\') {
      // Escaped text holds no bare backslash: each starts "\\" or "\xHH".
      i += i + 1 < shown.size() && shown[i + 1] == u'x' ? 4 : 2;
      i = std::min(i, shown.size());
      pieces.push_back({start, i - start, i - start});
      continue;
    }
    const std::size_t columns = ColumnsOf(NextCodePoint(shown, i));
    if (columns == 0 && !pieces.empty()) {
      pieces.back().size = i - pieces.back().start;
      continue;
    }
    pieces.push_back({start, i - start, columns});
  }
  return pieces;
}

constexpr std::u16string_view kEllipsis = u"...";

// The shown name in at most `width` columns: whole, or its start and end
// around "...", the end given the odd column (it holds the file's own name).
std::u16string FittedName(std::u16string_view name, std::size_t width) {
  std::u16string shown = ShownOnConsole(name);
  const std::vector<Piece> pieces = PiecesOf(shown, shown != name);
  std::size_t total = 0;
  for (const Piece& piece : pieces) total += piece.columns;
  if (total <= width) return shown;
  if (width < kEllipsis.size()) return {};
  const std::size_t room = width - kEllipsis.size();
  std::size_t headRoom = room / 2;
  std::size_t tailRoom = room - headRoom;
  std::size_t head = 0;  // pieces kept from the front
  while (head < pieces.size() && pieces[head].columns <= headRoom) headRoom -= pieces[head++].columns;
  std::size_t tail = pieces.size();  // first piece kept at the back
  while (tail > head && pieces[tail - 1].columns <= tailRoom) tailRoom -= pieces[--tail].columns;
  std::u16string out = shown.substr(0, head == 0 ? 0 : pieces[head - 1].start + pieces[head - 1].size);
  out += kEllipsis;
  if (tail < pieces.size()) out += shown.substr(pieces[tail].start);
  return out;
}

// 1234567 as "1,234,567".
std::u16string Count(std::uint64_t n) {
  std::u16string digits;
  int inGroup = 0;
  do {
    if (inGroup == 3) {
      digits += u',';
      inGroup = 0;
    }
    digits += static_cast<char16_t>(u'0' + n % 10);
    n /= 10;
    ++inGroup;
  } while (n != 0);
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// The figures here are never negative, so a conversion to an integer cuts
// as floor does. (Integers only: pow, floor and ceil would link the maths
// library where the compiler does not inline them, and loading it costs
// every run about 60 microseconds.)

// `value` with `decimals` digits after the point, cut rather than rounded,
// so nothing shows as done before it is.
std::u16string Decimal(double value, int decimals) {
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const auto scaled = static_cast<std::uint64_t>(std::max(0.0, value) * static_cast<double>(scale));
  std::u16string out = Count(scaled / scale);
  if (decimals == 0) return out;
  std::u16string fraction = Count(scaled % scale);
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), u'0');
  return out + u'.' + fraction;
}

// Three figures: 1.42, 12.3, 456.
int DecimalsFor(double value) { return value < 10 ? 2 : value < 100 ? 1 : 0; }

struct Unit {
  double size;
  std::u16string_view name;
};
constexpr double kKiB = 1024.0;
constexpr Unit kUnits[] = {
    {1, u"B"}, {kKiB, u"KiB"}, {kKiB * kKiB, u"MiB"}, {kKiB * kKiB * kKiB, u"GiB"}, {kKiB * kKiB * kKiB * kKiB, u"TiB"},
};

// "12.3 of 45.6 GiB", both in the unit of the total; "12.3 GiB" without one.
std::u16string Sizes(const ProgressFigures& f) {
  const double reference = static_cast<double>(f.bytesTotalKnown ? std::max(f.bytesTotal, f.bytesDone) : f.bytesDone);
  const Unit* unit = std::begin(kUnits);
  while (unit + 1 != std::end(kUnits) && reference >= (unit + 1)->size) ++unit;
  const int decimals = unit == std::begin(kUnits) ? 0 : DecimalsFor(reference / unit->size);
  std::u16string out = Decimal(static_cast<double>(f.bytesDone) / unit->size, decimals);
  if (f.bytesTotalKnown) out += u" of " + Decimal(static_cast<double>(f.bytesTotal) / unit->size, decimals);
  return out + u' ' + std::u16string(unit->name);
}

// GiB/s from 1 GiB/s up, MiB/s below.
std::u16string Rate(double bytesPerSecond) {
  const Unit& unit = bytesPerSecond >= kUnits[3].size ? kUnits[3] : kUnits[2];
  const double value = bytesPerSecond / unit.size;
  return Decimal(value, DecimalsFor(value)) + u' ' + std::u16string(unit.name) + u"/s";
}

std::u16string TwoDigits(std::uint64_t n) {
  return {static_cast<char16_t>(u'0' + n / 10), static_cast<char16_t>(u'0' + n % 10)};
}

// "0:21 left", "1:02:03 left".
std::u16string TimeLeft(double seconds) {
  auto s = static_cast<std::uint64_t>(std::max(0.0, seconds));
  if (static_cast<double>(s) < seconds) ++s;  // rounded up
  std::u16string out = s >= 3600 ? Count(s / 3600) + u':' + TwoDigits(s / 60 % 60) : Count(s / 60);
  return out + u':' + TwoDigits(s % 60) + u" left";
}

std::u16string Files(const ProgressFigures& f) {
  std::u16string out = Count(f.filesDone) + u" of " + Count(f.filesPosted);
  if (!f.filesFinal) out += u'+';
  return out + (f.filesFinal && f.filesPosted == 1 ? u" file" : u" files");
}

std::u16string Bracketed(const std::vector<std::u16string>& fields, std::size_t count) {
  std::u16string out = u"[ ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i != 0) out += u" | ";
    out += fields[i];
  }
  return out + u" ]";
}

// Below this many columns a name says too little to be worth its place.
constexpr std::size_t kLeastNameColumns = 8;
constexpr std::u16string_view kNameGap = u"  ";

}  // namespace

std::size_t TerminalColumns(std::u16string_view text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) columns += ColumnsOf(NextCodePoint(text, i));
  return columns;
}

std::u16string ProgressLine(const ProgressFigures& f, std::size_t columns) {
  if (columns < 2) return {};
  const std::size_t width = columns - 1;  // the last column would wrap on some terminals
  std::vector<std::u16string> fields;
  if (!f.filesFinal || f.filesPosted > 1) fields.push_back(Files(f));
  fields.push_back(Sizes(f));
  if (f.bytesPerSecond >= 0) fields.push_back(Rate(f.bytesPerSecond));
  if (f.filesFinal && f.bytesTotalKnown && f.bytesPerSecond > 0) {
    fields.push_back(
        TimeLeft(static_cast<double>(f.bytesTotal - std::min(f.bytesTotal, f.bytesDone)) / f.bytesPerSecond));
  }
  // The fields are ASCII: their length is their width.
  std::size_t count = fields.size();
  std::u16string head = Bracketed(fields, count);
  while (head.size() > width && count > 1) head = Bracketed(fields, --count);
  if (head.size() > width) return head.substr(0, width);
  if (f.name.empty() || width - head.size() < kNameGap.size() + std::min(kLeastNameColumns, TerminalColumns(f.name))) {
    return head;
  }
  std::u16string name = FittedName(f.name, width - head.size() - kNameGap.size());
  return name.empty() ? head : head + std::u16string(kNameGap) + name;
}
