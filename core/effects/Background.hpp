#pragma once

#include "core/theme/BackgroundFill.hpp"
#include "core/theme/DeviceMockup.hpp"

namespace klipo {

class JsonReader;
class JsonWriter;

// The canvas a reel's recording is shown on: the fill behind the device, the
// margin kept free around the 2D device frame (output pixels), the drop
// shadow and the frame itself.
struct Background {
    BackgroundFill fill = BackgroundFill::image(BackgroundImage::defaultImage());
    double padding = 120;  // not clamped
    Shadow shadow = Shadow::standard;
    DeviceMockup device = DeviceMockup::iPhone16Pro();

    // What new documents get and what a document without a background reads as.
    static const Background& standard();

    bool operator==(const Background&) const = default;
};

// Every key optional. Without "fill" the older "image" key (a background
// image) is read; it is never written.
void read(const JsonReader& r, Background& v);
void write(JsonWriter& w, const Background& v);

}  // namespace klipo
