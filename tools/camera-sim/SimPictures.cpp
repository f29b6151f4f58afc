/*
 * Draws the simulator's JPEG pictures on an RGB Canvas. The public Make functions fill shapes,
 * plates and lane marks, write texts through the shared Font, then encode the canvas. Font loads
 * one FreeType face at first use and serialises drawing behind its mutex; without the face, each
 * character becomes a filled box.
 */
#include "SimPictures.h"

#include "camera/JpegEncode.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace gs {
namespace {

constexpr const char* kFontPath = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";

struct Rgb {
    std::uint8_t r, g, b;
};

// Pixels are stored row by row, three bytes each with no padding, so a row's stride is width * 3.
class Canvas {
  public:
    Canvas(int width, int height, Rgb background)
        : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height) * 3) {
        Fill(0, 0, width, height, background);
    }

    void Fill(int x0, int y0, int w, int h, Rgb c) {
        for (int y = std::max(0, y0); y < std::min(height_, y0 + h); ++y) {
            for (int x = std::max(0, x0); x < std::min(width_, x0 + w); ++x) Blend(x, y, c, 255);
        }
    }

    // Points off the canvas are ignored. Alpha 255 replaces the pixel and 0 keeps it; blending 255
    // over 0 at alpha 128 gives 255*128/255 = 128.
    void Blend(int x, int y, Rgb c, int alpha) {
        if (x < 0 || y < 0 || x >= width_ || y >= height_)
            return;
        std::uint8_t* p = &pixels_[static_cast<std::size_t>(y * width_ + x) * 3];
        const auto mix = [alpha](std::uint8_t from, std::uint8_t to) {
            return static_cast<std::uint8_t>((from * (255 - alpha) + to * alpha) / 255);
        };
        p[0] = mix(p[0], c.r);
        p[1] = mix(p[1], c.g);
        p[2] = mix(p[2], c.b);
    }

    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::uint8_t* Row(int y) const { return &pixels_[static_cast<std::size_t>(y * width_) * 3]; }

  private:
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
};

// The decoding is lenient: the lead byte alone sets the length and continuation bytes are not
// checked. A stray continuation byte becomes its own code point, and a sequence cut off by the end
// keeps the bits read so far.
std::vector<char32_t> DecodeUtf8(const std::string& text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        const std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        char32_t cp = len == 1 ? b : b & (0xFF >> (len + 1));
        for (std::size_t k = 1; k < len && i + k < text.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

// The font, loaded once; FreeType faces are not safe for several threads.
class Font {
  public:
    static Font& Get() {
        static Font font;
        return font;
    }

    // Draws text with its top-left corner at (x, y); returns the width drawn.
    int Draw(Canvas& canvas, int x, int y, int pixelSize, const std::string& text, Rgb colour) {
        std::lock_guard<std::mutex> lock(mutex_);
        int penX = x;
        for (const char32_t cp : DecodeUtf8(text)) {
            // Size and glyph are set again for every character because the face holds them as
            // shared state.
            if (face_ == nullptr || FT_Set_Pixel_Sizes(face_, 0, static_cast<FT_UInt>(pixelSize)) != 0 ||
                FT_Load_Char(face_, cp, FT_LOAD_RENDER) != 0) {
                // No font: a box per character keeps the layout readable.
                canvas.Fill(penX + 2, y + 2, pixelSize - 4, pixelSize - 4, colour);
                penX += pixelSize;
                continue;
            }
            const FT_GlyphSlot g = face_->glyph;
            // The baseline sits 7/8 of the pixel size below y, 17 px for size 20, and bitmap_top
            // lifts the glyph above it.
            const int baseline = y + pixelSize * 7 / 8;
            for (unsigned row = 0; row < g->bitmap.rows; ++row) {
                for (unsigned col = 0; col < g->bitmap.width; ++col) {
                    const int alpha = g->bitmap.buffer[row * static_cast<unsigned>(g->bitmap.pitch) + col];
                    canvas.Blend(penX + g->bitmap_left + static_cast<int>(col),
                                 baseline - g->bitmap_top + static_cast<int>(row), colour, alpha);
                }
            }
            // advance.x is in 1/64 pixel, so >> 6 gives whole pixels.
            penX += static_cast<int>(g->advance.x >> 6);
        }
        return penX - x;
    }

  private:
    // face_ stays null if either FreeType call fails, which sends Draw to the box fallback.
    Font() {
        if (FT_Init_FreeType(&library_) == 0 && FT_New_Face(library_, kFontPath, 0, &face_) != 0)
            face_ = nullptr;
    }
    ~Font() {
        if (face_ != nullptr)
            FT_Done_Face(face_);
        if (library_ != nullptr)
            FT_Done_FreeType(library_);
    }

    std::mutex mutex_;
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

std::string ToJpeg(const Canvas& canvas) {
    return EncodeRgbJpeg(canvas.Row(0), canvas.Width(), canvas.Height(),
                         static_cast<std::size_t>(canvas.Width()) * 3, 80);
}

struct PlateStyle {
    Rgb plate;
    Rgb text;
};

// The first colour word found, in this order, decides; any other colour, empty included, gets the
// last style.
PlateStyle StyleOf(const std::string& colour) {
    if (colour.find("黄") != std::string::npos)
        return {{240, 190, 20}, {10, 10, 10}};
    if (colour.find("绿") != std::string::npos)
        return {{60, 190, 90}, {10, 10, 10}};
    if (colour.find("白") != std::string::npos)
        return {{240, 240, 240}, {10, 10, 10}};
    if (colour.find("黑") != std::string::npos)
        return {{20, 20, 20}, {240, 240, 240}};
    return {{20, 70, 200}, {250, 250, 250}};
}

// A 3 px light frame surrounds the plate. The text is 7/10 of the height: h 50 gives 35 px, placed
// 7 px down and h/5 = 10 px in.
void DrawPlate(Canvas& canvas, int x, int y, int w, int h, const std::string& plate,
               const std::string& colour) {
    const PlateStyle style = StyleOf(colour);
    canvas.Fill(x - 3, y - 3, w + 6, h + 6, {230, 230, 230});
    canvas.Fill(x, y, w, h, style.plate);
    const int size = h * 7 / 10;
    Font::Get().Draw(canvas, x + h / 5, y + (h - size) / 2, size, plate, style.text);
}

void DrawLane(Canvas& canvas) {
    const int w = canvas.Width();
    const int h = canvas.Height();
    canvas.Fill(0, h / 3, w, h, {90, 90, 95});
    for (int x = 20; x < w; x += 80) canvas.Fill(x, h * 2 / 3, 40, 6, {235, 235, 235});
}

}  // namespace

// An empty plate, as sent for Capture and rawTexts, still draws a blank plate in the last style.
std::string MakeScenePicture(const std::string& cameraName, const std::string& plate,
                             const std::string& colour) {
    Canvas canvas(640, 360, {150, 180, 210});
    DrawLane(canvas);
    canvas.Fill(170, 110, 300, 200, {200, 40, 40});  // the truck's front
    canvas.Fill(195, 130, 250, 70, {170, 210, 230});
    DrawPlate(canvas, 220, 240, 200, 50, plate, colour);
    Font::Get().Draw(canvas, 10, 8, 20, cameraName, {20, 20, 20});
    return ToJpeg(canvas);
}

std::string MakePlatePicture(const std::string& plate, const std::string& colour) {
    Canvas canvas(240, 80, {40, 40, 40});
    DrawPlate(canvas, 10, 10, 220, 60, plate, colour);
    return ToJpeg(canvas);
}

std::string MakeLicencePicture(const std::string& title, const std::string& name) {
    Canvas canvas(480, 300, {225, 235, 245});
    canvas.Fill(0, 0, 480, 60, {40, 90, 160});
    Font::Get().Draw(canvas, 20, 14, 32, title, {255, 255, 255});
    canvas.Fill(20, 90, 120, 160, {170, 180, 190});
    Font::Get().Draw(canvas, 160, 110, 22, name, {20, 20, 20});
    return ToJpeg(canvas);
}

std::string MakePreviewPicture(const std::string& cameraName, const std::string& caption) {
    Canvas canvas(640, 360, {150, 180, 210});
    DrawLane(canvas);
    Font::Get().Draw(canvas, 10, 8, 20, cameraName, {20, 20, 20});
    Font::Get().Draw(canvas, 10, 330, 20, caption, {250, 250, 250});
    return ToJpeg(canvas);
}

}  // namespace gs
