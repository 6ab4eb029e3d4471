// Progress views: a horizontal bar filled to a fraction 0..1.
#pragma once

#include <memory>

#include "platform/ui/Color.h"
#include "platform/ui/View.h"

namespace orvo::ui {

class ProgressView : public View {
public:
    explicit ProgressView(const Rect& frame = {});

    float progress() const { return progress_; }
    // Limited to 0..1; a value that is not a number counts as 0.
    void setProgress(float progress);
    Color progressTintColor() const { return fill_; }
    void setProgressTintColor(Color color);
    Color trackTintColor() const { return track_; }
    void setTrackTintColor(Color color);

    // The filled part, in the view's space.
    Rect filledRect() const;

    void draw(DrawContext& ctx, const Rect& dirty) override;

private:
    float progress_ = 0.0f;
    Color fill_ = Color::rgb(0.16f, 0.42f, 0.90f);
    Color track_ = Color::rgb(0.80f, 0.81f, 0.84f);
};

using ProgressViewPtr = std::shared_ptr<ProgressView>;

}  // namespace orvo::ui
