// Rendering SVG text into straight RGBA pixels, and turning premultiplied pixels straight.
#include "platform/svg/svg.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wendle::svg {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes pixel(const Picture& p, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (static_cast<std::size_t>(y) * p.width + x) * 4;
  return Bytes(p.rgba.begin() + at, p.rgba.begin() + at + 4);
}

TEST(Svg, ViewBoxOnlyDrawingIsScaledToTheSquareInStraightRgba) {
  // Left half opaque red, right half half-transparent blue, in a 4 x 4 viewBox.
  const std::string text =
      R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4">)"
      R"(<rect x="0" y="0" width="2" height="4" fill="#ff0000"/>)"
      R"(<rect x="2" y="0" width="2" height="4" fill="#0000ff" fill-opacity="0.5"/></svg>)";
  Result<Picture> p = render_square(text, 8);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->width, 8u);
  EXPECT_EQ(p->height, 8u);
  ASSERT_EQ(p->rgba.size(), 8u * 8 * 4);
  EXPECT_EQ(pixel(*p, 0, 0), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*p, 3, 7), (Bytes{255, 0, 0, 255}));
  EXPECT_EQ(pixel(*p, 4, 0), (Bytes{0, 0, 255, 128}));  // straight, not premultiplied
  EXPECT_EQ(pixel(*p, 7, 7), (Bytes{0, 0, 255, 128}));
}

TEST(Svg, ScaleComesFromTheWidthAlone) {
  // A drawing twice as wide as high fills the upper half only; nothing is translated.
  const std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 4">)"
                           R"(<rect width="8" height="4" fill="#000"/></svg>)";
  Result<Picture> p = render_square(text, 16);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(pixel(*p, 15, 7), (Bytes{0, 0, 0, 255}));
  EXPECT_EQ(pixel(*p, 0, 8), (Bytes{0, 0, 0, 0}));

  // With a width of its own in pixels and no viewBox, that width sets the scale.
  Result<Picture> sized =
      render_square(R"(<svg xmlns="http://www.w3.org/2000/svg" width="4px" height="4px">)"
                    R"(<rect width="2" height="2" fill="#fff"/></svg>)",
                    8);
  ASSERT_TRUE(sized.ok()) << sized.error();
  EXPECT_EQ(pixel(*sized, 3, 3), (Bytes{255, 255, 255, 255}));
  EXPECT_EQ(pixel(*sized, 4, 4), (Bytes{0, 0, 0, 0}));
}

TEST(Svg, FailsOnTextThatIsNoDrawingOrHasNoSize) {
  EXPECT_FALSE(render_square("not svg at all", 8).ok());
  EXPECT_FALSE(render_square(R"(<svg xmlns="http://www.w3.org/2000/svg")", 8).ok());
  // No viewBox and no absolute width: nothing to scale by.
  EXPECT_FALSE(render_square(R"(<svg xmlns="http://www.w3.org/2000/svg"><rect/></svg>)", 8).ok());
}

TEST(Svg, Unpremultiply) {
  struct Case {
    Bytes in, out;
  };
  const std::vector<Case> cases = {
      {{10, 20, 30, 255}, {10, 20, 30, 255}},  // opaque: copied
      {{0, 0, 0, 0}, {0, 0, 0, 0}},            // transparent
      {{0, 0, 0, 128}, {0, 0, 0, 128}},        // black stays black
      {{64, 32, 1, 128}, {128, 64, 2, 128}},   // 64 / (128/255) + 0.5 = 128.0
      {{1, 1, 1, 3}, {85, 85, 85, 3}},         // 1 / (3/255) + 0.5 = 85.5, truncated
      {{200, 3, 0, 100}, {255, 8, 0, 100}},    // capped at 255
      {{5, 0, 0, 0}, {255, 0, 0, 0}},          // no alpha but colour: capped, not undefined
  };
  for (const Case& c : cases) EXPECT_EQ(unpremultiply(c.in), c.out);
  Bytes two = {64, 32, 1, 128, 10, 20, 30, 255};
  EXPECT_EQ(unpremultiply(two), (Bytes{128, 64, 2, 128, 10, 20, 30, 255}));
}

}  // namespace
}  // namespace wendle::svg
