// KWidget: the base of every element of the user interface. A rectangle in its parent's client
// area with an ordered list of children (head topmost: hit first, drawn last). A parent never
// owns its children; every way out of the tree gives up the hot, capture and focus positions
// held inside the leaving subtree.
#pragma once

#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/gui/GuiGlobals.h"
#include "engine/gui/MouseState.h"
#include "engine/platform/KInput.h"
#include "engine/resources/TextStyle.h"

namespace KEngine {

class KFont;
class KRenderer2D;

class KWidget {
public:
    static constexpr uint32_t kClickGapMs = 500;

    // Tells whether a widget was deleted while a caller still means to use it: a handler may
    // delete the widget it was called on.
    class Guard {
    public:
        explicit Guard(KWidget* widget);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        bool Alive() const { return widget != nullptr; }

    private:
        friend class KWidget;
        KWidget* widget;
        Guard* next;
    };

    KWidget() = default;
    KWidget(const KWidget&) = delete;
    KWidget& operator=(const KWidget&) = delete;

    virtual ~KWidget();
    virtual void SetVisible(bool flag);
    virtual void SetEnabled(bool flag);
    virtual bool IsActive();
    virtual void SetFocus(bool flag);
    virtual void SetPosition(int32_t newX, int32_t newY);
    virtual void SetSize(int32_t newWidth, int32_t newHeight);
    virtual void SetFont(KFont* newFont);
    virtual void SetTextStyle(bool own, const TextStyle& style);
    virtual bool HitTest(int32_t localX, int32_t localY);
    virtual KWidget* FindChildAt(int32_t localX, int32_t localY, bool includeDisabled, bool includeHidden);
    virtual void Update(float dt);
    virtual void Draw(float drawX, float drawY, KRenderer2D& renderer);
    virtual void OnMouse(const MouseState& previous, const MouseState& current);
    virtual void OnMouseDown(int button);
    virtual void OnMouseUp(int button);
    virtual void OnClick(int /*button*/, uint32_t /*count*/) {}
    virtual void OnMouseEnter() {}
    virtual void OnMouseLeave() {}
    virtual void OnKey(const KeyEvent& event);
    virtual void OnChar(char16_t unit);
    virtual void OnCommand(int32_t id, int32_t argument);

    void SetParent(KWidget* newParent);
    void Detach(KWidget* fromParent);
    void BringToFront();
    void ScreenToLocal(int32_t& px, int32_t& py) const;
    void SetCapture(bool flag);
    KFont* GetFont(bool applyStyle);
    void SendCommand(int32_t argument);

    // True when the widget is this one or lies below it.
    bool Contains(const KWidget* widget) const;

    KWidget* Parent() const { return parent; }
    KWidget* FirstChild() const { return children.Head(); }
    KWidget* NextSibling() const { return ChildList::Next(this); }
    int32_t ChildCount() const { return children.Count(); }
    bool IsVisible() const { return visible; }
    bool IsEnabled() const { return enabled; }
    int32_t X() const { return x; }
    int32_t Y() const { return y; }
    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    uint32_t ClickCount(int button) const { return clickCounts[button]; }

    void SetInsets(int32_t left, int32_t right, int32_t top, int32_t bottom);
    void SetCommand(int32_t id, KWidget* commandListener = nullptr);

protected:
    IntrusiveLink<KWidget> siblings;
    using ChildList = IntrusiveList<KWidget, &KWidget::siblings>;

    uint32_t clickTimers[kMouseButtonCount] = {};
    uint32_t clickCounts[kMouseButtonCount] = {};
    KWidget* parent = nullptr;
    ChildList children;
    uint8_t enabled = 1;
    uint8_t visible = 1;
    int32_t x = 0, y = 0;
    int32_t width = 0, height = 0;
    int32_t insetLeft = 0, insetRight = 0, insetTop = 0, insetBottom = 0;
    KFont* font = nullptr;  // not owned; null: the parent's counts
    TextStyle textStyle;
    uint8_t ownStyle = 0;
    int32_t commandId = 0;
    KWidget* listener = nullptr;  // null: commands go to the parent

private:
    // Gives up hot, capture and focus wherever this widget or a descendant holds them.
    void GiveUpPositions();
    void Unlink();

    Guard* guards = nullptr;
    uint32_t updatePass = 0;
};

}  // namespace KEngine
