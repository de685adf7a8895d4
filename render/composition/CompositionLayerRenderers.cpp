/*
 * Draws the content of image, shape and video layers, and background fills, in canvas coordinates.
 * What depends on no file is baked once in a constructor, while stills are asked of the shared
 * media at each draw and their placed result is reused as long as the media returns the same
 * picture. Video asks its clip for a frame each time and places it anew. File stamps taken at
 * construction decide whether a later resolution may copy a renderer: a changed file means no
 * copy. Copies take over prepared images and sizes, but not what drawing has changed since.
 */
#include "render/composition/CompositionLayerRenderers.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>
#include <variant>

#include "render/composition/CompositionAssets.hpp"
#include "render/composition/CompositionLayerPose.hpp"
#include "render/compositor/CameraRendererImages.hpp"
#include "render/image/ImageFilters.hpp"
#include "render/image/ImageNode.hpp"

namespace klipo {

namespace {

// Callers divide by the extent's sides, so empty and endless extents have to be refused first.
bool hasArea(const ImageRect& e) { return e.width() > 0 && e.height() > 0 && !e.isInfinite(); }

}  // namespace

// The background is an empty image, so whatever the mask leaves out becomes transparent.
Image maskedToShape(const Image& image, const Image& mask) { return ImageFilters::blendWithMask(image, Image(), mask); }

// Without a height fraction `picture` asks for no sizes and never uses the scale, so the search
// through the tracks is skipped.
double ImageCompositionLayer::largestScale(const ImageContent& image, const CompositionLayer& layer, double length,
                                           std::stop_token stop) {
    return image.heightFraction ? CompositionLayerPose::largestScale(layer, length, std::move(stop)) : 1;
}

// Gives the file's stamp and the two sizes it may be shown at: at the pose's scale 1 and at its
// largest. With a height fraction of 0.5, a canvas 1080 high and a crop showing a quarter of the
// height, the whole picture needs 0.5 × 1080 / 0.25 = 2160 pixels; a largest scale of 2 makes the
// second size 4320.
ShownPicture ImageCompositionLayer::picture(const ImageContent& image,
                                            const std::optional<std::filesystem::path>& assetRoot,
                                            const ImageRect& bounds, double largestScale, CompositionMedia& media) {
    FileStamp read = media.stamp(CompositionAssets::resolve(image.path, assetRoot));
    // A page (PDF) is drawn so that the part shown covers the layer's height
    // on the canvas; without a height it is drawn at its own size, and so is
    // a bitmap: only one shown smaller than itself is kept smaller.
    if (!image.heightFraction) return {std::move(read), {}};
    // The lower bound keeps the division below finite for a crop of no height, asking for at most
    // 1000 times the layer's height.
    const double shown = image.sourceRect ? std::clamp(image.sourceRect->height, 0.001, 1.0) : 1.0;
    const double height = *image.heightFraction * bounds.height() / shown;
    return {std::move(read),
            {ImageFile::DrawSize{0, height},
             ImageFile::DrawSize{0, height * largestScale}}};
}

ImageCompositionLayer::ImageCompositionLayer(const ImageContent& image, const CompositionLayer& layer,
                                             const std::optional<std::filesystem::path>& assetRoot,
                                             const ImageRect& bounds, const LayerMedia& media)
    : ImageCompositionLayer(image, layer, assetRoot, bounds, media,
                            largestScale(image, layer, media.place.end - media.place.start)) {}

// Takes a largest scale worked out beforehand, so the search through the tracks need not run here.
// `media.media` must not be null: it is dereferenced to stamp the file.
ImageCompositionLayer::ImageCompositionLayer(const ImageContent& image, const CompositionLayer& layer,
                                             const std::optional<std::filesystem::path>& assetRoot,
                                             const ImageRect& bounds, const LayerMedia& media, double largestScale)
    : image_(image),
      position_(layer.position),
      bounds_(bounds),
      media_(media),
      picture_(picture(image, assetRoot, bounds, largestScale, *media.media)) {}

// Keeps the other's stamp instead of taking a new one, and leaves `drawn_` behind: the other may
// be changing it in a draw at this moment. The copy places its picture at its first draw.
ImageCompositionLayer::ImageCompositionLayer(const ImageCompositionLayer& other, const LayerMedia& media)
    : CompositionLayerContentRenderer(other),
      image_(other.image_),
      position_(other.position_),
      bounds_(other.bounds_),
      media_(media),
      picture_(other.picture_) {}

std::optional<Image> ImageCompositionLayer::contentImage(double) {
    // A still ignores the time, but the media is asked at every draw, since its answer shows
    // whether the placed image is still current.
    std::optional<Image> picture = media_.picture(picture_.read, picture_.showing);
    if (!picture) {
        // Without a picture the old placement must go too, or it would keep the former picture
        // alive.
        drawn_.reset();
        return std::nullopt;
    }
    // Placed again only when the media returns a different picture. An empty placement is kept as
    // well, so a crop without area is not retried every frame.
    if (!drawn_ || !drawn_->picture.sharesRecipeWith(*picture)) drawn_ = Drawn{*picture, placed(*picture)};
    return drawn_->placed;
}

std::optional<Image> ImageCompositionLayer::placed(const Image& loaded) const {
    if (!(loaded.extent().width() > 0)) return std::nullopt;
    Image src = CompositionSourceCrop::apply(loaded, image_.sourceRect);
    // A crop at the image's edge leaves no pixels to scale.
    if (!hasArea(src.extent())) return std::nullopt;
    // The height leads and the width follows the cropped picture's proportions: 400 × 200 at half
    // of a 1080 canvas gives h = 540, k = 2.7 and w = 1080. Without a fraction k is 1.
    const double h = image_.heightFraction ? *image_.heightFraction * bounds_.height() : src.extent().height();
    const double k = h / src.extent().height();
    const double w = k * src.extent().width();
    // The layer's position is the centre of the picture, not its corner.
    const PixelRect target{position_.x - w / 2, position_.y - h / 2, w, h};
    Image placed = CameraRendererImages::place(src, target, bounds_);
    // Written as a negation so that a radius that is not a number also means square corners.
    if (!(image_.cornerRadiusFraction > 0)) return placed;
    Image mask =
        CameraRendererImages::makeRoundedRectMask(target, std::min(w, h) * image_.cornerRadiusFraction, bounds_);
    // Rounded once while the layer is drawn, not every frame.
    return makeKeptImage(maskedToShape(placed, mask));
}

std::unique_ptr<CompositionLayerContentRenderer> ImageCompositionLayer::sharedCopy(const LayerMedia& media) const {
    // The later resolution's stamp is compared with the one taken at construction; a difference
    // makes the caller build a new renderer.
    if (media.stamp(picture_.read.path) != picture_.read) return nullptr;
    return std::unique_ptr<CompositionLayerContentRenderer>(new ImageCompositionLayer(*this, media));
}

// Sets exactly one of `picture_` and `baked_`, which `image` relies on. A fill that reads a file
// gets only its stamp and sizes here and is drawn on demand; any other is rendered once.
CompositionFill::CompositionFill(const BackgroundFill& fill, const std::optional<std::filesystem::path>& assetRoot,
                                 const ImageRect& bounds, std::shared_ptr<CompositionMedia> media, double scale)
    : fill_(fill),
      absolute_(CompositionAssets::absolutized(fill, assetRoot)),
      bounds_(bounds),
      media_(std::move(media)),
      scale_(scale) {
    const BackgroundImage* image = absolute_.asImage();
    if (std::optional<std::string> file = image ? CameraRendererImages::backgroundImageFile(*image) : std::nullopt) {
        // Covering the canvas, and as much larger as a layer enlarges it.
        const ImageFile::DrawSize size{bounds.width(), bounds.height()};
        // A canvas of 1920 × 1080 with a scale of 1.5 asks for that size and for 2880 × 1620.
        picture_ = ShownPicture{media_->stamp(*file),
                                {size, ImageFile::DrawSize{size.width * scale, size.height * scale}}};
    } else {
        baked_ = CameraRendererImages::resolveBackgroundFill(absolute_, bounds);
    }
}

Image CompositionFill::image() {
    // Marked before the early return and before any reading, so `dropPicturesUnlessDrawn` knows
    // the fill was used in this frame.
    drawnIn_ = media_->currentFrame();
    if (baked_) return *baked_;
    std::optional<Image> picture = media_->picture(picture_->read, picture_->showing);
    // Two missing pictures count as the same, so the image made without the file is not rendered
    // again every frame.
    const bool same = drawn_ && (picture ? drawn_->picture && drawn_->picture->sharesRecipeWith(*picture)
                                         : !drawn_->picture);
    if (!same) {
        // The lookup hands over the picture fetched above, and nothing for another path, so the
        // file is not read a second time.
        Image image = CameraRendererImages::resolveBackgroundFill(
            absolute_, bounds_,
            [&](const std::string& file, const std::optional<ImageFile::DrawSize>&) -> std::optional<Image> {
                return file == picture_->read.path ? picture : std::nullopt;
            });
        // The lookup refers to `picture`, so it may be moved away only after the fill has been
        // resolved.
        drawn_ = Drawn{std::move(picture), std::move(image)};
    }
    return drawn_->image;
}

void CompositionFill::dropPicturesUnlessDrawn() {
    // A fill can have several owners: one whose layer was not drawn must not drop what another
    // used in the current frame. A baked image is never dropped.
    if (drawnIn_ != media_->currentFrame()) drawn_.reset();
}

// Shares the baked image and the stamp, but starts without a drawn image or a frame mark of its
// own.
CompositionFill::CompositionFill(const CompositionFill& other, std::shared_ptr<CompositionMedia> media)
    : fill_(other.fill_),
      absolute_(other.absolute_),
      bounds_(other.bounds_),
      media_(std::move(media)),
      scale_(other.scale_),
      picture_(other.picture_),
      baked_(other.baked_) {}

std::shared_ptr<CompositionFill> CompositionFill::sharedCopy(std::shared_ptr<CompositionMedia> media) const {
    // A fill that reads no file has nothing that could have changed, so it can always be copied.
    if (picture_ && media->stamp(picture_->read.path) != picture_->read) return nullptr;
    return std::shared_ptr<CompositionFill>(new CompositionFill(*this, std::move(media)));
}

// Measured on the shorter side: 400 × 200 with a fraction of 0.1 gives 20. An ellipse ignores the
// fraction and takes half that side, so 200 × 200 gives 100, a full circle.
double ShapeCompositionLayer::cornerRadius(const ShapeContent& shape, double w, double h) {
    return shape.shape == ShapeKind::ellipse ? std::min(w, h) * 0.5 : std::min(w, h) * shape.cornerRadiusFraction;
}

ShapeCompositionLayer::ShapeCompositionLayer(const ShapeContent& shape, const CompositionLayer& layer,
                                             const ImageRect& bounds) {
    const double W = bounds.width(), H = bounds.height();
    const double w = shape.widthFraction * W, h = shape.heightFraction * H;
    // Colour and gradient both cover the canvas, so a gradient runs across the canvas and the
    // shape shows the part it lies on.
    Image fill = std::visit(
        [&](const auto& f) -> Image {
            if constexpr (std::is_same_v<std::decay_t<decltype(f)>, RGBAColor>)
                return Image::constant(f).cropped(bounds);
            else
                return CameraRendererImages::renderGradient(f, bounds);
        },
        shape.fill.value);
    const PixelRect target{layer.position.x - w / 2, layer.position.y - h / 2, w, h};
    Image mask = CameraRendererImages::makeRoundedRectMask(target, cornerRadius(shape, w, h), bounds);
    // The fill covers the canvas, but only the mask's pixels can show: a
    // transparent ring of one pixel around them keeps the result equal to
    // the canvas-wide one, also when it is clamped for a blur.
    const ImageRect shown = mask.extent().insetBy(-1, -1).intersection(bounds);
    baked_ = maskedToShape(fill, mask).cropped(shown);
    if (shape.blurRadiusFraction > 0) {
        const double r = H * shape.blurRadiusFraction;
        const double reach = ImageFilters::gaussianReach(r);
        // The clamp repeats the transparent ring, so the blur fades out around the shape. Where
        // the shape meets the canvas edge the ring is cut off and the shape's own pixels are
        // repeated instead. The crop is widened by the blur's reach so that its soft edge is kept.
        baked_ = ImageFilters::gaussianBlur(baked_.clampedToExtent(), r)
                     .cropped(shown.insetBy(-reach, -reach).intersection(bounds));
    }
    // Masked (and blurred) once, not every frame.
    baked_ = makeKeptImage(baked_);
}

// `clip_` and `read_` are made from other members, and members are set in the order the class
// declares them: the path, window and hold flag must stay declared before them.
VideoCompositionLayer::VideoCompositionLayer(const VideoContent& video,
                                             const std::optional<std::filesystem::path>& assetRoot,
                                             const ImageRect& bounds, const LayerMedia& media)
    : url_(CompositionAssets::resolve(video.clip.path, assetRoot)),
      read_(FileStamp::of(url_)),
      clipWindow_(video.clip),
      holdLastFrame_(video.holdLastFrame),
      clip_(media.clip(url_, clipWindow_, holdLastFrame_)),
      fit_(video.fit),
      sourceRect_(video.sourceRect),
      bounds_(bounds) {
    const double W = bounds.width(), H = bounds.height();
    // The rectangle is given in fractions of the canvas; without one the video gets all of it.
    target_ = video.rect ? PixelRect{video.rect->x * W, video.rect->y * H, video.rect->width * W, video.rect->height * H}
                         : PixelRect{0, 0, W, H};
    // The same rectangle measured from the bottom, as image crops need it: on a canvas 1080 high,
    // a top of 100 and a height of 300 give y = 680.
    targetCG_ = ImageRect::xywh(target_.x, H - (target_.y + target_.height), target_.width, target_.height);
    if (video.cornerRadiusFraction > 0)
        mask_ = CameraRendererImages::makeRoundedRectMask(
            target_, std::min(target_.width, target_.height) * video.cornerRadiusFraction, bounds);
}

// Takes its own clip from the later resolution's media and shares the finished mask. The stamp is
// copied, so a further copy is still checked against the file as first read.
VideoCompositionLayer::VideoCompositionLayer(const VideoCompositionLayer& other, const LayerMedia& media)
    : CompositionLayerContentRenderer(other),
      url_(other.url_),
      read_(other.read_),
      clipWindow_(other.clipWindow_),
      holdLastFrame_(other.holdLastFrame_),
      clip_(media.clip(url_, clipWindow_, holdLastFrame_)),
      fit_(other.fit_),
      target_(other.target_),
      targetCG_(other.targetCG_),
      mask_(other.mask_),
      sourceRect_(other.sourceRect_),
      bounds_(other.bounds_) {}

VideoCompositionLayer::~VideoCompositionLayer() = default;

std::unique_ptr<CompositionLayerContentRenderer> VideoCompositionLayer::sharedCopy(const LayerMedia& media) const {
    if (!read_.unchanged()) return nullptr;
    return std::unique_ptr<CompositionLayerContentRenderer>(new VideoCompositionLayer(*this, media));
}

void VideoCompositionLayer::handMediaTo(CompositionLayerContentRenderer& copy) {
    // A renderer of another kind has no clip to receive the decoder, which then stays here.
    if (auto* to = dynamic_cast<VideoCompositionLayer*>(&copy)) clip_->handDecoderTo(*to->clip_);
}

std::optional<Image> VideoCompositionLayer::contentImage(double atLocal) {
    // Past this call nothing depends on the time; without a frame the layer draws nothing.
    std::shared_ptr<const Raster> frame = clip_->frame(atLocal, false);
    if (!frame) return std::nullopt;
    Image src = CompositionSourceCrop::apply(Image::fromRaster(frame), sourceRect_);
    const ImageRect e = src.extent();
    // A crop at the frame's edge leaves no pixels to scale.
    if (!hasArea(e)) return std::nullopt;
    const double sx = target_.width / e.width(), sy = target_.height / e.height();
    // A 1920 × 1080 frame in a 960 × 960 target has sx = 0.5 and sy = 0.889. Cover takes the
    // larger and gives about 1707 × 960, filling the target; otherwise the smaller gives 960 ×
    // 540, wholly inside it. Either is centred.
    const double s = fit_ == VideoFit::cover ? std::max(sx, sy) : std::min(sx, sy);
    const double w = s * e.width(), h = s * e.height();
    Image placed = CameraRendererImages::place(
        src, PixelRect{target_.x + (target_.width - w) / 2, target_.y + (target_.height - h) / 2, w, h}, bounds_);
    // Only cover can reach past the target, so only it is cut.
    if (fit_ == VideoFit::cover) placed = placed.cropped(targetCG_);
    // The mask rounds the target, not the video: a frame that leaves bars inside the target may
    // not reach the rounded corners.
    if (mask_) placed = maskedToShape(placed, *mask_);
    return placed;
}

}  // namespace klipo
