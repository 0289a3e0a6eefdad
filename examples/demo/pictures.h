// The demo's pictures: computed from code, with captions drawn into their pixels, and written in
// the three picture formats the player reads (JPEG, Windows bitmap, the compressed container).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

// 8-bit RGB, rows top-down.
struct TCanvas {
    TCanvas(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h) * 3) {}
    uint8_t* At(int x, int y) { return &pixels[(size_t(y) * size_t(width) + size_t(x)) * 3]; }
    void Put(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t* p = At(x, y);
        p[0] = r, p[1] = g, p[2] = b;
    }
    int width, height;
    std::vector<uint8_t> pixels;
};

// Upper-case letters, digits, space and a few signs in a 5x7 cell, each cell pixel a scale x
// scale square, with a dark outline so the text reads on any picture. Other characters are
// drawn as spaces.
void DrawCaption(TCanvas& c, int x, int y, int scale, const std::string& text, uint8_t r = 255,
                 uint8_t g = 255, uint8_t b = 255);
int CaptionWidth(const std::string& text, int scale);

// The picture makers, each for any size.
void PaintSunset(TCanvas& c);
void PaintPlasma(TCanvas& c);
void PaintMandelbrot(TCanvas& c);
void PaintJulia(TCanvas& c);
void PaintTiles(TCanvas& c);
void PaintChart(TCanvas& c);
void PaintRings(TCanvas& c);
void PaintWaves(TCanvas& c);
void PaintAurora(TCanvas& c);
void PaintNight(TCanvas& c);
// A white disc on black with a soft edge: a mask.
void PaintDisc(TCanvas& c);
// A round emblem on a dark ground.
void PaintEmblem(TCanvas& c);

// Writers; each throws std::runtime_error naming the path when it cannot write.
void WriteJpeg(const TCanvas& c, const std::string& path, int quality);
// 24-bit, bottom-up, rows padded to 4 bytes.
std::string BmpBytes(const TCanvas& c);
void WriteBmp(const TCanvas& c, const std::string& path);
// "KYGF", the text fields, then the bitmap deflated; sourceName is the "File" field.
void WriteKygf(const TCanvas& c, const std::string& path, const std::string& sourceName);

void WriteBytes(const std::string& path, const std::string& bytes);

}  // namespace demo
