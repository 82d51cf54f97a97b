// Checksum files joined from parts, as cat and >> make them, built from
// random lines of known kinds: what a checksum reader must read every
// checksum line of. Each part is lines in one encoding (UTF-8, or UTF-16LE
// with or without its mark; LF or CR LF), every line but the file's last
// ended by its break; zero bytes (runs of them) may come between parts and
// at line starts, and a lone byte-order mark may be a part. The lines are
// checksum lines in each written form, empty lines, comments, PGP armour,
// blanks and text in several scripts.
//
// The text's characters are chosen so that no line but a checksum line can
// be read as one, in either encoding or one byte off: no text holds a hex
// digit or a backslash, and no character's high byte is a hex digit (a unit
// read one byte off pairs it with the next one's low byte).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

struct ListedLine {
  std::u16string name;
  std::string hex;  // the digest as written, either case
};

struct JoinedFile {
  std::string bytes;
  std::vector<ListedLine> listed;  // every checksum line put in, in order
  std::string trace;               // how it was built, for a failure's message
};

struct JoinedOptions {
  std::u16string tag;        // the algorithm word of the tagged forms
  std::size_t hexChars = 0;  // digits of a digest
  // With names given, every checksum line names one of them with one of
  // `digests` (files that exist, for a run of the programs); otherwise names
  // and digests are made up, backslashes and escaped lines among them.
  std::vector<std::u16string> names;
  std::vector<std::string> digests;
  std::size_t maxParts = 6;
  std::size_t maxLines = 6;
};

namespace joined_detail {

inline void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

inline void AppendUnits(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

// A character of text. Among them: U+0100 and U+0400 (a zero low byte, which
// a zero run before a line may take for its own), U+010A, U+040A and U+4E0A
// (an LF byte inside a unit), U+0Axx (an LF byte as the high byte), letters
// above U+00FF that open a line, and pairs of surrogates.
inline char32_t TextChar(std::uint8_t b) {
  static const char kAscii[] = "ghijklmnopqrstuvwxyzGHIJKLMNOPQRSTUVWXYZ #-_.,;:!?()[]<>=+*/'\"";
  const std::uint8_t x = b / 8;  // 0 to 31
  switch (b % 8) {
    case 0:
      return static_cast<unsigned char>(kAscii[x]);
    case 1:
      return static_cast<unsigned char>(kAscii[32 + x % (sizeof kAscii - 33)]);
    case 2:
      return 0x00A0 + x;  // Latin-1
    case 3:
      return 0x0400 + x * 5 % 0x60;  // Cyrillic
    case 4:
      return 0x4E00 + x;  // CJK
    case 5:
      return 0x0A05 + x;  // Gurmukhi
    case 6:
      return 0x0100 + x;  // Latin Extended-A
    default:
      return 0x1F600 + x;  // emoji, beyond the BMP
  }
}

}  // namespace joined_detail

// Builds a file from the choices `next()` gives (a byte each; zero once they
// run out).
template <typename Next>
JoinedFile BuildJoinedFile(Next&& next, const JoinedOptions& options) {
  using joined_detail::AppendUnits;
  using joined_detail::AppendUtf8;
  using joined_detail::TextChar;
  JoinedFile file;
  const std::uint8_t shape = next();
  const bool lastWithoutBreak = (shape & 1) != 0;
  const std::size_t parts = 1 + (shape >> 1) % options.maxParts;
  auto zeroRun = [&](std::uint8_t code) -> std::size_t {
    // Mostly none; runs of one to eight when there is one.
    return code < 4 ? 0 : code == 4 ? 1 : code == 5 ? 2 : 1 + next() % 8;
  };
  auto text = [&](std::size_t most) {
    std::u16string units;
    const std::size_t count = 1 + next() % most;
    for (std::size_t i = 0; i < count; ++i) AppendUnits(units, TextChar(next()));
    return units;
  };
  auto hexOf = [&](std::uint8_t style) {
    std::string hex;
    for (std::size_t i = 0; i < options.hexChars; ++i) hex += "0123456789abcdef"[next() % 16];
    if (style % 2 == 1) {
      for (char& c : hex) c = static_cast<char>(c >= 'a' ? c - 'a' + 'A' : c);
    }
    return hex;
  };
  for (std::size_t part = 0; part < parts; ++part) {
    const std::uint8_t h = next();
    const bool utf16 = (h & 1) != 0, mark = (h & 2) != 0, crlf = (h & 4) != 0;
    const std::uint8_t lone = h >> 3 & 3;
    file.trace += "part " + std::to_string(part) + (utf16 ? " UTF-16" : " UTF-8") + (mark ? " marked" : "") +
                  (crlf ? " CRLF" : " LF");
    std::size_t zeros = zeroRun(h >> 5);
    if (zeros != 0) file.trace += " after " + std::to_string(zeros) + " zero bytes";
    file.bytes.append(zeros, '\0');
    if (lone >= 2) {
      file.bytes += lone == 2 ? "\xFF\xFE" : "\xEF\xBB\xBF";
      file.trace += lone == 2 ? " after a lone FF FE" : " after a lone EF BB BF";
      zeros = zeroRun(next() >> 5);
      file.bytes.append(zeros, '\0');
    }
    if (mark) file.bytes += utf16 ? "\xFF\xFE" : "\xEF\xBB\xBF";
    file.trace += ":";
    const std::size_t lines = 1 + next() % options.maxLines;
    for (std::size_t i = 0; i < lines; ++i) {
      const std::uint8_t k = next();  // the kind, a variant, the zero bytes before it
      std::uint8_t variant = k >> 3 & 3;
      std::u16string line;
      switch (k & 7) {
        case 0:
        case 1:
        case 2: {
          variant = next();  // the form, the digits' case, whether escaped
          ListedLine listed;
          if (options.names.empty()) {
            listed.name = text(8);
            // Names hold hex digits and backslashes too.
            if (next() % 4 == 0) listed.name += u"\\9";
            listed.hex = hexOf(variant);
          } else {
            listed.name = options.names[next() % options.names.size()];
            listed.hex = options.digests[next() % options.digests.size()];
          }
          const std::u16string hex(listed.hex.begin(), listed.hex.end());
          std::u16string name = listed.name;
          const bool escaped = name.find(u'\\') != std::u16string::npos && variant % 16 < 8;
          if (escaped) {
            std::u16string doubled;
            for (char16_t c : name) doubled += c == u'\\' ? std::u16string(u"\\\\") : std::u16string(1, c);
            name = doubled;
          }
          const std::u16string lead = escaped ? u"\\" : u"";
          switch (variant % 5) {
            case 0:
              line = lead + hex + u" *" + name;
              break;
            case 1:
              line = lead + hex + u"  " + name;
              break;
            case 2:
              line = lead + options.tag + u" (" + name + u") = " + hex;
              break;
            case 3:
              line = lead + options.tag + u"(" + name + u")= " + hex;
              break;
            default:
              line = u" \t" + lead + hex + u" *" + name;
              break;
          }
          file.listed.push_back(listed);
          file.trace += " sum";
          break;
        }
        case 3:
          file.trace += " empty";
          break;
        case 4:
          line = u"# " + text(12);
          file.trace += " comment";
          break;
        case 5: {
          static const char16_t* const kArmour[] = {u"-----BEGIN PGP SIGNED MESSAGE-----", u"Hash: SHA256",
                                                    u"-----BEGIN PGP SIGNATURE-----", u"iQEzBAEBCAAdFiEE",
                                                    u"=XyZw", u"-----END PGP SIGNATURE-----"};
          line = kArmour[(variant + i) % 6];
          file.trace += " armour";
          break;
        }
        case 6:
          line = text(12);
          file.trace += " text";
          break;
        default:
          line = variant % 3 == 0 ? u" " : variant % 3 == 1 ? u"\t" : u" \t ";
          file.trace += " blanks";
          break;
      }
      zeros = zeroRun(k >> 5);
      if (zeros != 0) file.trace += "(after " + std::to_string(zeros) + " zeros)";
      file.bytes.append(zeros, '\0');
      const bool last = part + 1 == parts && i + 1 == lines;
      if (!(last && lastWithoutBreak)) line += crlf ? u"\r\n" : u"\n";
      if (utf16) {
        for (char16_t unit : line) {
          file.bytes += static_cast<char>(unit & 0xFF);
          file.bytes += static_cast<char>(unit >> 8);
        }
      } else {
        for (std::size_t u = 0; u < line.size(); ++u) {
          char32_t c = line[u];
          if (c >= 0xD800 && c < 0xDC00 && u + 1 < line.size()) {
            c = 0x10000 + ((c - 0xD800) << 10) + (line[++u] - 0xDC00);
          }
          AppendUtf8(file.bytes, c);
        }
      }
    }
    file.trace += ";";
  }
  if (lastWithoutBreak) file.trace += " the last line without its break";
  return file;
}

}  // namespace test_support
