/*
 * Logs each call it overrides, then runs the actions a test hung on that call, with the base
 * widget's own handling before or after them where it is kept. An action may delete the widget, so
 * a Guard tells the code whether its members can still be touched. The shared log keeps the order
 * of calls across widgets.
 */
#include "tests/support/TracingWidget.h"

using namespace KEngine;

namespace KTest {

void TracingWidget::Place(int32_t newX, int32_t newY, int32_t newWidth, int32_t newHeight)
{
    SetPosition(newX, newY);
    SetSize(newWidth, newHeight);
}

void TracingWidget::Trace(const std::string& line)
{
    log.push_back(name + " " + line);
}

bool TracingWidget::Run(const char* call)
{
    Guard self(this);
    // Alive is tested before actions.size(), because the list dies with the widget. The size is
    // read again on each pass, so an action added by a running one is also reached.
    for (size_t i = 0; self.Alive() && i < actions.size(); ++i) {
        if (actions[i].first != call) continue;
        std::function<void()> action = actions[i].second;  // the action may delete its own widget
        action();
    }
    return self.Alive();
}

void TracingWidget::SetFocus(bool flag)
{
    Trace(std::string("SetFocus ") + (flag ? "1" : "0"));
    KWidget::SetFocus(flag);
    Run("SetFocus");
}

void TracingWidget::Update(float dt)
{
    if (logUpdates) Trace("Update");
    Guard self(this);
    // Here the actions come before the base update, which must not run on a deleted widget.
    if (!Run("Update")) return;
    KWidget::Update(dt);
}

void TracingWidget::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    // Coordinates are cut to whole numbers, so 10.7 is logged as 10. Drawing runs no actions.
    Trace("Draw " + std::to_string(static_cast<int>(drawX)) + " " + std::to_string(static_cast<int>(drawY)));
    KWidget::Draw(drawX, drawY, renderer);
}

void TracingWidget::OnMouse(const MouseState& previous, const MouseState& current)
{
    Trace("OnMouse " + std::to_string(current.x) + " " + std::to_string(current.y));
    // Taken before the base call, which may itself end in this widget's deletion.
    Guard self(this);
    KWidget::OnMouse(previous, current);
    if (self.Alive()) Run("OnMouse");
}

void TracingWidget::OnMouseDown(int button)
{
    Trace("OnMouseDown " + std::to_string(button));
    KWidget::OnMouseDown(button);
    Run("OnMouseDown");
}

void TracingWidget::OnMouseUp(int button)
{
    Trace("OnMouseUp " + std::to_string(button));
    Guard self(this);
    KWidget::OnMouseUp(button);
    if (self.Alive()) Run("OnMouseUp");
}

void TracingWidget::OnClick(int button, uint32_t count)
{
    Trace("OnClick " + std::to_string(button) + " " + std::to_string(count));
    Run("OnClick");
}

void TracingWidget::OnMouseEnter()
{
    Trace("OnMouseEnter");
    Run("OnMouseEnter");
}

void TracingWidget::OnMouseLeave()
{
    Trace("OnMouseLeave");
    Run("OnMouseLeave");
}

void TracingWidget::OnKey(const KeyEvent& event)
{
    Trace("OnKey " + std::to_string(event.key) + " " + std::to_string(event.state));
    Guard self(this);
    // handleKeys skips only the base handling; the line is logged and the actions run either way.
    if (!handleKeys) KWidget::OnKey(event);
    if (self.Alive()) Run("OnKey");
}

void TracingWidget::OnChar(char16_t unit)
{
    Trace("OnChar " + std::to_string(static_cast<int>(unit)));
    Guard self(this);
    if (!handleKeys) KWidget::OnChar(unit);
    if (self.Alive()) Run("OnChar");
}

void TracingWidget::OnCommand(int32_t id, int32_t argument)
{
    Trace("OnCommand " + std::to_string(id) + " " + std::to_string(argument));
    Guard self(this);
    KWidget::OnCommand(id, argument);
    if (self.Alive()) Run("OnCommand");
}

}  // namespace KTest
