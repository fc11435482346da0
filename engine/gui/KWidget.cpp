/*
 * Keeps the widget tree and the shared hot, capture and focus positions consistent while handlers
 * run that may move or delete widgets. Leaving the tree first gives up those positions and then
 * unlinks, because the search for them climbs the parent links. Code that goes on after a handler
 * holds a Guard, which the widget's destructor clears. Mouse changes become presses and clicks
 * timed by Update, while unhandled keys and characters climb towards the root.
 */
#include "engine/gui/KWidget.h"

#include "engine/platform/KRenderer2D.h"

namespace KEngine {

// [SECTION] Guard

KWidget::Guard::Guard(KWidget* watched) : widget(watched), next(watched ? watched->guards : nullptr)
{
    if (watched) watched->guards = this;
}

KWidget::Guard::~Guard()
{
    // A null widget means that nothing was watched or that the widget died first, and its guard
    // list with it.
    if (!widget) return;
    Guard** slot = &widget->guards;
    while (*slot != this) slot = &(*slot)->next;
    *slot = next;
}

// [SECTION] Tree

KWidget::~KWidget()
{
    // Children are not deleted, only released. Each gives up its positions while still linked,
    // since SetFocus does nothing without a parent.
    while (KWidget* child = children.Head()) {
        child->GiveUpPositions();
        child->Unlink();
    }
    // In a destructor virtual calls on this object reach KWidget's own versions, so a derived
    // SetFocus no longer runs here.
    GiveUpPositions();
    Unlink();
    // Tells the guards still watching that the widget is gone.
    for (Guard* guard = guards; guard; guard = guard->next) guard->widget = nullptr;
}

bool KWidget::Contains(const KWidget* widget) const
{
    // Climbs from the argument, so a null widget gives false and the widget itself gives true.
    for (; widget; widget = widget->parent)
        if (widget == this) return true;
    return false;
}

void KWidget::GiveUpPositions()
{
    GuiGlobals& gui = Gui();
    // The hot widget is dropped without OnMouseLeave, and the capture goes with it.
    if (Contains(gui.hotWidget)) {
        gui.capture = false;
        gui.hotWidget = nullptr;
    }
    if (Contains(gui.focusedWidget)) gui.focusedWidget->SetFocus(false);
    // A widget without a parent cannot let go of the focus through SetFocus.
    if (Contains(gui.focusedWidget)) gui.focusedWidget = nullptr;
}

void KWidget::Unlink()
{
    ChildList::Unlink(this);
    parent = nullptr;
}

void KWidget::Detach(KWidget* fromParent)
{
    // Does nothing when the widget has already moved to another parent.
    if (!parent || parent != fromParent) return;
    GiveUpPositions();
    // The focus handler may have moved the widget already.
    if (parent == fromParent) Unlink();
}

void KWidget::SetParent(KWidget* newParent)
{
    if (parent == newParent) return;
    if (parent) Detach(parent);
    if (!newParent) return;
    // The head of the list is topmost, so a newly attached widget lies above its siblings.
    newParent->children.PushFront(this);
    parent = newParent;
}

void KWidget::BringToFront()
{
    if (parent) parent->children.PushFront(this);
}

void KWidget::ScreenToLocal(int32_t& px, int32_t& py) const
{
    // The widget's own insets do not count, those of its ancestors do. At x 10 in a root parent at
    // x 100 with a left inset of 4, screen x 120 becomes 120 - 10 - 104 = 6.
    px -= x;
    py -= y;
    for (const KWidget* above = parent; above; above = above->parent) {
        px -= above->x + above->insetLeft;
        py -= above->y + above->insetTop;
    }
}

bool KWidget::HitTest(int32_t localX, int32_t localY)
{
    // The right and bottom edges are outside: width 10 accepts 0 to 9, and a width of 0 accepts
    // nothing.
    return localX >= 0 && localX < width && localY >= 0 && localY < height;
}

KWidget* KWidget::FindChildAt(int32_t localX, int32_t localY, bool includeDisabled, bool includeHidden)
{
    // The first child hit from the top decides, and lower siblings are not tried after it. Skipped
    // children let the point through to those beneath.
    for (KWidget* child = children.Head(); child; child = ChildList::Next(child)) {
        if (!child->enabled && !includeDisabled) continue;
        if (!child->visible && !includeHidden) continue;
        int32_t childX = localX - child->x - insetLeft;
        int32_t childY = localY - child->y - insetTop;
        if (child->HitTest(childX, childY))
            return child->FindChildAt(childX, childY, includeDisabled, includeHidden);
    }
    return this;
}

// [SECTION] Geometry, state and fonts

void KWidget::SetPosition(int32_t newX, int32_t newY)
{
    x = newX;
    y = newY;
}

void KWidget::SetSize(int32_t newWidth, int32_t newHeight)
{
    width = newWidth;
    height = newHeight;
}

void KWidget::SetInsets(int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    insetLeft = left;
    insetRight = right;
    insetTop = top;
    insetBottom = bottom;
}

void KWidget::SetCommand(int32_t id, KWidget* commandListener)
{
    commandId = id;
    listener = commandListener;
}

void KWidget::SetVisible(bool flag)
{
    if (visible == flag) return;
    if (!flag) {
        // Only the capture is released; the widget stays hot until the position is reassigned.
        if (Gui().hotWidget == this) Gui().capture = false;
        SetFocus(false);
    }
    visible = flag;
}

void KWidget::SetEnabled(bool flag)
{
    if (enabled == flag) return;
    if (!flag) {
        if (Gui().hotWidget == this) Gui().capture = false;
        SetFocus(false);
    }
    enabled = flag;
}

bool KWidget::IsActive()
{
    for (const KWidget* widget = this; widget; widget = widget->parent)
        if (!widget->visible || !widget->enabled) return false;
    return true;
}

void KWidget::SetFocus(bool flag)
{
    if (!parent) return;
    GuiGlobals& gui = Gui();
    if (gui.focusedWidget == this) {
        if (!flag) gui.focusedWidget = nullptr;
        return;
    }
    // Taking the focus from a widget that does not hold it is a no-op, and a hidden or disabled
    // branch cannot gain it.
    if (!flag || !IsActive()) return;
    if (gui.focusedWidget) {
        // The widget losing the focus may take this one out of the tree.
        Guard self(this);
        gui.focusedWidget->SetFocus(false);
        // The old holder's handler may have deleted, detached, hidden or disabled this widget, so
        // the conditions are tested again.
        if (!self.Alive() || !parent || !IsActive()) return;
    }
    gui.focusedWidget = this;
}

void KWidget::SetCapture(bool flag)
{
    GuiGlobals& gui = Gui();
    if (!flag) {
        if (gui.hotWidget == this) gui.capture = false;
        return;
    }
    // A capture held by another widget is not taken over. With no capture set, this widget first
    // becomes hot, with the leave and enter calls that belong to it.
    if (!gui.capture && gui.hotWidget != this) {
        Guard self(this);
        if (gui.hotWidget) gui.hotWidget->OnMouseLeave();
        if (!self.Alive()) return;
        gui.hotWidget = this;
        OnMouseEnter();
        if (!self.Alive()) return;
    }
    // Checked again because OnMouseEnter may have made another widget hot.
    if (gui.hotWidget == this) gui.capture = true;
}

void KWidget::SetFont(KFont* newFont)
{
    font = newFont;
}

void KWidget::SetTextStyle(bool own, const TextStyle& style)
{
    ownStyle = own;
    if (own) textStyle = style;
}

KFont* KWidget::GetFont(bool applyStyle)
{
    const KWidget* withFont = this;
    while (withFont && !withFont->font) withFont = withFont->parent;
    if (!withFont) return nullptr;
    if (applyStyle) {
        // The style is searched separately from the font, so the two may come from different
        // ancestors. If none has its own style, the current one stays.
        for (const KWidget* widget = this; widget; widget = widget->parent) {
            if (widget->ownStyle) {
                Gui().currentTextStyle = widget->textStyle;
                break;
            }
        }
    }
    return withFont->font;
}

// [SECTION] Input and commands

void KWidget::OnMouse(const MouseState& previous, const MouseState& current)
{
    Guard self(this);
    for (int button = 0; button < kMouseButtonCount && self.Alive(); ++button) {
        if (previous.buttons[button] == current.buttons[button]) continue;
        if (current.buttons[button]) {
            // The focus moves before the press is delivered, and its handlers may delete this
            // widget.
            SetFocus(true);
            if (self.Alive()) OnMouseDown(button);
        } else {
            OnMouseUp(button);
        }
    }
}

void KWidget::OnMouseDown(int button)
{
    clickTimers[button] = 0;
}

void KWidget::OnMouseUp(int button)
{
    // The timer has run since the press, so a button held beyond 500 ms gives no click. It is
    // cleared before OnClick because that handler may delete the widget; quick clicks raise the
    // count to 2, 3 and so on.
    bool click = clickTimers[button] <= kClickGapMs;
    clickTimers[button] = 0;
    if (click) OnClick(button, ++clickCounts[button]);
}

void KWidget::OnKey(const KeyEvent& event)
{
    if (parent) parent->OnKey(event);
}

void KWidget::OnChar(char16_t unit)
{
    if (parent) parent->OnChar(unit);
}

void KWidget::OnCommand(int32_t, int32_t argument)
{
    if (KWidget* target = listener ? listener : parent) target->OnCommand(commandId, argument);
}

void KWidget::SendCommand(int32_t argument)
{
    // Command id 0 keeps the widget silent.
    if (commandId == 0) return;
    if (KWidget* target = listener ? listener : parent) target->OnCommand(commandId, argument);
}

// [SECTION] Per frame

void KWidget::Update(float dt)
{
    for (int button = 0; button < kMouseButtonCount; ++button) {
        // The timer stops at its first value above the gap: in steps of 16 ms it goes from 496 to
        // 512 and stays, and the click count is cleared.
        if (clickTimers[button] > kClickGapMs)
            clickCounts[button] = 0;
        else
            clickTimers[button] += static_cast<uint32_t>(dt * 1000.0f);
    }
    // A child's update may detach or delete any child: each child is marked with this walk's
    // pass, and the walk goes on from the current child while it stays in this list, else it
    // starts over from the head and skips the marked ones.
    static uint32_t passCounter = 0;
    uint32_t pass = ++passCounter;
    Guard self(this);
    KWidget* child = children.Head();
    while (child) {
        if (child->updatePass == pass) {
            child = ChildList::Next(child);
            continue;
        }
        child->updatePass = pass;
        Guard current(child);
        child->Update(dt);
        // With this widget gone, its child list must not be read.
        if (!self.Alive()) return;
        // If B of the children A, B, C deletes itself, the walk restarts at A, skips it by its
        // mark and updates C.
        child = current.Alive() && children.Contains(child) ? ChildList::Next(child) : children.Head();
    }
}

void KWidget::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    // Runs from tail to head so that the topmost child is painted last. A hidden child hides its
    // whole subtree.
    for (KWidget* child = children.Tail(); child; child = ChildList::Prev(child)) {
        if (!child->visible) continue;
        child->Draw(drawX + insetLeft + child->x, drawY + insetTop + child->y, renderer);
    }
}

}  // namespace KEngine
