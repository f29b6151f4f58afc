// The live picture of a camera panel: JPEG frames and decoded RGB pictures
// handed over from a camera thread, only the newest one shown.

#include "app/ui/CameraPreview.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>

#include <thread>

namespace gs {
namespace {

// A picture of 5 x 3 pixels, each its own colour, with rows padded by bytes
// that must not show.
std::shared_ptr<PreviewImage> SmallPicture() {
    // SmallPicture builds a 5 x 3 picture whose rows are 20 bytes apart: 15 bytes of pixels and 5
    // bytes of padding, all filled with 0xEE first, so padding that leaked into the picture would
    // break the colour checks.
    auto image = std::make_shared<PreviewImage>();
    image->width = 5;
    image->height = 3;
    image->stride = 20;
    // The buffer holds stride * height = 20 * 3 = 60 bytes, so the padding after the last row is
    // part of it too.
    image->rgb.assign(static_cast<std::size_t>(image->stride * image->height), 0xEE);
    for (int y = 0; y < image->height; ++y) {
        for (int x = 0; x < image->width; ++x) {
            unsigned char* p = image->rgb.data() + y * image->stride + 3 * x;
            // Pixel (x, y) is (40x, 100y, 200); for example (4, 2) is (160, 200, 200), the colour
            // the scaled drawing is checked for below.
            p[0] = static_cast<unsigned char>(40 * x);
            p[1] = static_cast<unsigned char>(100 * y);
            p[2] = 200;
        }
    }
    return image;
}

std::shared_ptr<const std::string> JpegOf(QSize size) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return std::make_shared<const std::string>(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

TEST(CameraPreviewTest, DecodedPictureShowsWithItsSizeAndColoursWithoutACopy) {
    auto preview = std::make_unique<CameraPreview>();
    const std::shared_ptr<PreviewImage> image = SmallPicture();
    // The weak pointer watches the picture without holding it, so its use count at the end counts
    // only the test's own `image`.
    const std::weak_ptr<PreviewImage> kept = image;
    // From a camera thread, as the stream does.
    std::thread camera([&] { preview->ShowPreviewImage(image); });
    camera.join();
    // The picture is taken on the panel's side, not by the camera thread, so the test spins the
    // event loop for up to 5 s until one frame is counted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview->FramesShown() == 1; }, 5000));
    const QImage& picture = preview->Picture();
    EXPECT_EQ(picture.size(), QSize(5, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            EXPECT_EQ(picture.pixelColor(x, y), QColor(40 * x, 100 * y, 200)) << x << "," << y;
    }
    // Equal pointers show that the QImage reads the vector's bytes where they lie rather than a
    // copy of them.
    EXPECT_EQ(picture.constBits(), image->rgb.data()) << "the picture's own pixels";

    // Drawn scaled into the panel.
    preview->resize(50, 30);
    // At 50 x 30 the panel is ten times the picture, so (45, 25) falls inside pixel (4, 2), which
    // is (160, 200, 200); the tolerance of 2 allows for smoothing while scaling.
    const QColor drawn = preview->grab().toImage().pixelColor(45, 25);
    EXPECT_NEAR(drawn.red(), 160, 2);
    EXPECT_NEAR(drawn.green(), 200, 2);
    EXPECT_NEAR(drawn.blue(), 200, 2);

    preview.reset();
    // With the panel gone, `image` is the only owner left.
    EXPECT_EQ(kept.use_count(), 1) << "the window lets go of the picture with the panel";
}

TEST(CameraPreviewTest, OnlyTheNewestPictureWaitingIsShownWhateverItsKind) {
    CameraPreview preview;
    // Both pictures are handed over before the event loop runs, so the later one, a decoded 5 x 3
    // picture, replaces the waiting JPEG and only one frame is shown.
    preview.ShowPreviewFrame(JpegOf(QSize(32, 16)));
    preview.ShowPreviewImage(SmallPicture());
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.FramesShown() == 1; }, 5000));
    // The extra wait gives a second, stale frame time to show if one were still queued.
    QTest::qWait(50);
    EXPECT_EQ(preview.FramesShown(), 1);
    EXPECT_EQ(preview.Picture().size(), QSize(5, 3));

    preview.ShowPreviewImage(SmallPicture());
    // The order is reversed, so the JPEG is now the newest and the shown size is 32 x 16.
    preview.ShowPreviewFrame(JpegOf(QSize(32, 16)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return preview.FramesShown() == 2; }, 5000));
    QTest::qWait(50);
    EXPECT_EQ(preview.FramesShown(), 2);
    EXPECT_EQ(preview.Picture().size(), QSize(32, 16));
}

TEST(CameraPreviewTest, PictureWithRowsShorterThanItsWidthIsNotShown) {
    CameraPreview preview;
    std::shared_ptr<PreviewImage> image = SmallPicture();
    // A row of 5 pixels needs 15 bytes.
    image->stride = 14;  // under 3 bytes a pixel
    preview.ShowPreviewImage(image);
    // No frame is expected, so there is nothing to wait for; a fixed wait gives the panel time to
    // reject the picture.
    QTest::qWait(50);
    EXPECT_EQ(preview.FramesShown(), 0);
    EXPECT_TRUE(preview.Picture().isNull());
}

}  // namespace
}  // namespace gs
