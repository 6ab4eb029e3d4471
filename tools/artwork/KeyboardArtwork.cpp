// The keyboard's images: the keys plain and pressed, and the octave overview strip.
#include "artwork/Artwork.h"
#include "app/KeyboardPicture.h"

namespace {

// Both key images use one size constant and one painter, so a change to paintKeys or to the size
// reaches the two together; only the last argument tells them apart.
const orvo::artwork::ArtworkRegistrar kKeys("Keys.png", orvo::app::kKeysPictureSize,
                                            [](orvo::ui::DrawContext& ctx, orvo::ui::Size size) {
                                                orvo::app::paintKeys(ctx, size, false);
                                            });
const orvo::artwork::ArtworkRegistrar kKeysDown("Keys2.png", orvo::app::kKeysPictureSize,
                                                [](orvo::ui::DrawContext& ctx, orvo::ui::Size size) {
                                                    orvo::app::paintKeys(ctx, size, true);
                                                });
// The strip has its own size constant and painter, independent of the keys' pair. As with them,
// the painter gets the size it is handed at drawing time, not the constant.
const orvo::artwork::ArtworkRegistrar kOverview("oct_overview_image.png", orvo::app::kOverviewPictureSize,
                                                [](orvo::ui::DrawContext& ctx, orvo::ui::Size size) {
                                                    orvo::app::paintOctaveOverview(ctx, size);
                                                });

}  // namespace
