// What a channel gauge says besides its bar, in the edition's language: the
// step a running channel is in, why its last operation failed (from the
// engine's typed outcome, never from the log), and the word for a channel
// whose unit never answered.
#pragma once
#include <QString>

#include "engine/app_state.h"
#include "engine/events.h"

namespace velcor::ui {

// A word or two: "no chip", "verify @0x08000100", "time-out", "link lost",
// "status 0xAB" (a code without a word of its own), "refused"; Chinese
// edition "无芯片", "校验错误 @0x08000100", "超时", "连接断开", "状态 0xAB",
// "已拒绝". An outcome kind this front-end does not know reads as its
// name ("not recorded"). Empty for a success.
QString FailureWords(const Outcome& outcome, Edition edition);

// The step of a running channel: "erase", "program", "verify", "lock", ...
// ("擦除", "编程", "校验", "写锁定位", ...); empty for none.
QString StepWords(GaugeStep step, Edition edition);

// Everything a gauge says after its channel label: "erase 45%", "OK",
// "NG  no chip", "answer the box: verify @0x08000100" ("请回答对话框：..."),
// or the bare percentage of an idle gauge.
QString GaugeWords(const Gauge& gauge, Edition edition);

// The state a gauge shows: a red gauge that no failure set (a refused
// barcode chip) reads as failed.
GaugeState ShownState(const Gauge& gauge);

// "no unit" / "无设备".
QString NoUnitWords(Edition edition);

// The socket's chips on its gauge: "OK 12  NG 1" (empty while both are 0).
QString CountWords(std::uint32_t ok, std::uint32_t ng);

}  // namespace velcor::ui
