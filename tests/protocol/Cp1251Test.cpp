// The code page table against the converters of the system, and the status reply
// decoded once for the programs without Qt and the panel alike.
#include <gtest/gtest.h>

#include <iconv.h>

#include <QList>
#include <QStringDecoder>
#include <optional>
#include <string>

#include "protocol/Cp1251.h"
#include "protocol/DeviceStatus.h"
#include "protocol/Frame.h"

namespace {

// The byte through the C library's converter, or nothing where it has no character.
std::optional<std::string> iconvDecoded(char byte) {
  iconv_t converter = iconv_open("UTF-8", "CP1251");
  if (converter == iconv_t(-1))
    return std::nullopt;
  char in[1] = {byte};
  char out[8];
  char* from = in;
  char* to = out;
  size_t inLeft = 1, outLeft = sizeof out;
  const bool ok = iconv(converter, &from, &inLeft, &to, &outLeft) != size_t(-1);
  iconv_close(converter);
  return ok ? std::optional<std::string>(std::string(out, size_t(to - out))) : std::nullopt;
}

}  // namespace

TEST(Cp1251, EveryByteDecodesAsTheSystemConvertersDo) {
  QStringDecoder icu("windows-1251");
  if (!icu.isValid())
    GTEST_SKIP() << "this Qt has no converter for code page 1251 (built without ICU)";
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, char(b));
    const std::string decoded = cp1251ToUtf8(byte);
    QStringDecoder decoder("windows-1251");
    EXPECT_EQ(decoded, QString(decoder.decode(QByteArray(1, char(b)))).toStdString())
        << "byte " << b;
    // The C library leaves 0x98 unassigned; the panel has always shown U+0098.
    if (b == 0x98) {
      EXPECT_EQ(decoded, "\xC2\x98");
    } else if (const std::optional<std::string> system = iconvDecoded(char(b))) {
      EXPECT_EQ(decoded, *system) << "byte " << b;
    }
    EXPECT_EQ(utf8Length(decoded), 1u) << "byte " << b;
  }
}

TEST(Cp1251, EncodingReversesTheDecodingAndMarksTheRest) {
  for (int b = 0; b < 256; ++b) {
    const QString character = QString::fromStdString(cp1251ToUtf8(std::string(1, char(b))));
    EXPECT_EQ(cp1251Byte(character.toUcs4().front()), char(b)) << "byte " << b;
  }
  for (const char32_t outside : {U'中', U'\u0099', U'\u00C0', U'\uFFFD', U'\U0001F600'})
    EXPECT_EQ(cp1251Byte(outside), '?') << unsigned(outside);
}

// The plain decoding and the panel's QString form of one reply say the same,
// and the panel's form turns back into the plain one for the metrics.
TEST(StatusReply, PlainAndPanelFormsOfOneReplyAgree) {
  std::vector<uint8_t> r(ReplySize, 0);
  r[0] = ReplyLength;
  r[3] = 21;
  r[4] = 1;
  r[9] = 0x9A;
  const std::string name = "\xD9\xE8\xF2-1 \xB8\x88\x98\"|";  // Щит-1 ё€, U+0098, quote, bar
  std::copy(name.begin(), name.end(), r.begin() + ReplyByte::Name);
  std::fill_n(r.begin() + ReplyByte::Info, ReplyByte::InfoSize, uint8_t(0xC0));  // no zero: all 16
  completeFrame(r.data());

  const StatusReply plain = decodeStatusReply(r.data());
  EXPECT_EQ(plain.name, "Щит-1 ё€\u0098\"|");
  EXPECT_EQ(utf8Length(plain.info), ReplyByte::InfoSize);
  EXPECT_EQ(plain.type, 21);
  EXPECT_TRUE(plain.signal1);
  EXPECT_TRUE(plain.bypass);
  EXPECT_EQ(plain.channelBits(), 2);

  const DeviceStatus panel = decodeStatus(r.data());
  EXPECT_EQ(panel.name, QString::fromUtf8("Щит-1 ё€\u0098\"|"));
  EXPECT_EQ(panel.info, QString(16, QChar(0x0410)));
  EXPECT_EQ(panel.flags, plain.flags);
  EXPECT_EQ(panel.bypass, plain.bypass);

  const StatusReply back = panel;
  EXPECT_EQ(back.name, plain.name);
  EXPECT_EQ(back.info, plain.info);
  EXPECT_EQ(back.flags, plain.flags);
  EXPECT_EQ(back.type, plain.type);
}
