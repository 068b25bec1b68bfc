#pragma once

namespace platform {

// The keyboard layouts switched around clipboard writes.
class KeyboardLayouts
{
public:
    virtual ~KeyboardLayouts() = default;

    // Whether the active layout is US English (handle 0x04090409).
    virtual bool IsUsEnglishLayout() = 0;
    // Makes Russian ("00000419") the active layout, where it is configured.
    virtual void ActivateRussianLayout() = 0;
    // Makes US English ("00000409") the active layout, where it is configured.
    virtual void ActivateUsEnglishLayout() = 0;
};

// Layouts of the X server's keyboard extension, on the display Qt is connected to. The layout
// list is the layout field of the root window's _XKB_RULES_NAMES ("us,ru": group 0 is US
// English, group 1 Russian); the active layout is the current keyboard group. Without an X
// display (the offscreen platform) nothing is US English and nothing is switched.
class XkbKeyboardLayouts : public KeyboardLayouts
{
public:
    bool IsUsEnglishLayout() override;
    void ActivateRussianLayout() override;
    void ActivateUsEnglishLayout() override;
};

} // namespace platform
