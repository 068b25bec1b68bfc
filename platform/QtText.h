#pragma once

#include "engine/Text.h"

#include <QString>

namespace platform {

QString ToQString(engine::TextView text);
engine::Text ToText(const QString& text);

} // namespace platform
