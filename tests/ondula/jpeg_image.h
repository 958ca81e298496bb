#pragma once
// Decodes a waveform JPEG with libjpeg and sorts its pixels into the two
// colours it is drawn with, so tests look at what a person sees rather
// than at the compressed bytes.
#include <string>
#include <vector>

namespace ondula_test {

struct Image {
    int width = 0;
    int height = 0;
    int components = 0;
    std::vector<unsigned char> rgb;  // row by row
    std::string error;               // set when the file could not be decoded

    // True for the bar colour (255, 227, 40), false for background (black):
    // whichever of the two the pixel is nearer.
    bool lit(int x, int y) const;
    // The largest distance of any channel from the colour the pixel was
    // sorted into: small for a clean image of only those two colours.
    int worst_channel_error() const;
    // The number of lit pixels in column x.
    int lit_rows(int x) const;
};

Image decode_jpeg(const std::string& path);

}  // namespace ondula_test
