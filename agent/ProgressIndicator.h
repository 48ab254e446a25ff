#pragma once

// Shows that work is going on, for as long as it goes on. Used on the main
// thread only.
class ProgressIndicator {
public:
    virtual ~ProgressIndicator() = default;

    virtual void startAnimation() = 0;
    virtual void stopAnimation() = 0;
};
