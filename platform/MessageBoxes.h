#pragma once

#include <QString>

class QWidget;

namespace platform {

// The caption of every message box.
inline const QString ApplicationTitle = QStringLiteral("Колкомёт");

// Modal message boxes with the program's title and one "OK" button.
class MessageBoxes
{
public:
    virtual ~MessageBoxes() = default;

    // A box without an icon; returns when it is closed.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;
    // The same with a stop icon, for errors.
    virtual void ShowError(QWidget* parent, const QString& text) = 0;
};

class QtMessageBoxes : public MessageBoxes
{
public:
    void ShowMessage(QWidget* parent, const QString& text) override;
    void ShowError(QWidget* parent, const QString& text) override;
};

} // namespace platform
