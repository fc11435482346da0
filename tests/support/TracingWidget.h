// TracingWidget: a widget for the GUI tests that lists every call it receives as one line,
// "<name> <call> <arguments>", in a log shared by every tracing widget of a test. A test may
// hang an action on a call to change the tree from inside a handler.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/gui/KWidget.h"

namespace KTest {

class TracingWidget : public KEngine::KWidget {
public:
    TracingWidget(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}

    // Runs after the named call ("OnMouseEnter", "Update", ...) has been logged and handled.
    void After(std::string call, std::function<void()> action) { actions.push_back({std::move(call), std::move(action)}); }

    // Sets position and size in one call.
    void Place(int32_t newX, int32_t newY, int32_t newWidth, int32_t newHeight);

    void SetFocus(bool flag) override;
    void Update(float dt) override;
    void Draw(float drawX, float drawY, KEngine::KRenderer2D& renderer) override;
    void OnMouse(const KEngine::MouseState& previous, const KEngine::MouseState& current) override;
    void OnMouseDown(int button) override;
    void OnMouseUp(int button) override;
    void OnClick(int button, uint32_t count) override;
    void OnMouseEnter() override;
    void OnMouseLeave() override;
    void OnKey(const KEngine::KeyEvent& event) override;
    void OnChar(char16_t unit) override;
    void OnCommand(int32_t id, int32_t argument) override;

    bool logUpdates = false;  // an update line every frame drowns the rest unless asked for
    bool handleKeys = false;  // keys and characters stop here instead of going up

private:
    void Trace(const std::string& line);
    // False when an action deleted this widget.
    bool Run(const char* call);

    std::vector<std::string>& log;
    std::string name;
    std::vector<std::pair<std::string, std::function<void()>>> actions;
};

}  // namespace KTest
