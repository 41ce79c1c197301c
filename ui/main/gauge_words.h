// What a channel gauge says besides its percentage, in the edition's
// language: why the channel's last operation failed, taken from the
// engine's typed outcome, and the word for a channel whose unit never answered.
#pragma once
#include <QString>

#include "engine/app_state.h"
#include "engine/events.h"

namespace velcor::ui {

// A word or two: "time-out", "verify", "status 0x23", "no unit", "refused"
// (Chinese edition: "超时", "校验错误", "状态 0x23", "无设备", "已拒绝").
// Empty for a success.
QString FailureWords(const Outcome& outcome, Edition edition);

// "no unit" / "无设备".
QString NoUnitWords(Edition edition);

}  // namespace velcor::ui
