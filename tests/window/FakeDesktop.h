#pragma once

#include "platform/MessageBoxes.h"

#include <QStringList>

// Message boxes that record what they were asked to show and return at once.
class FakeMessageBoxes : public platform::MessageBoxes
{
public:
    QStringList messages;
    QStringList errors;

    void ShowMessage(QWidget*, const QString& text) override { messages << text; }
    void ShowError(QWidget*, const QString& text) override { errors << text; }
};
