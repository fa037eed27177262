// The benchmark: size, start-up, memory and the disable procedure of the
// tool, each against a floor, printed as one Markdown table. Exits 1 when a
// budget is not met. Runs under Wine in the tests' private prefix.
#include <windows.h>
#include <psapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "handles.h"

namespace {

constexpr int kStartRuns = 51;    // each, alternating tool and floor
constexpr int kDisableRuns = 9;
constexpr double kSizeBudget = 96 * 1024;
constexpr double kStartBudget = 1.10;
constexpr double kMemoryBudget = 1.25;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return 1000.0 * static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct FoundWindow {
  DWORD processId;
  std::string className;
  HWND window;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* wanted = reinterpret_cast<FoundWindow*>(data);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  char name[64] = "";
  GetClassNameA(window, name, sizeof name);
  if (owner == wanted->processId && IsWindowVisible(window) && wanted->className == name) {
    wanted->window = window;
    return FALSE;
  }
  return TRUE;
}

HWND FindVisible(DWORD processId, const char* className) {
  FoundWindow found{processId, className, nullptr};
  EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&found));
  return found.window;
}

HWND WaitForVisible(DWORD processId, const char* className) {
  const double deadline = Now() + 20000;
  HWND window = nullptr;
  while (!(window = FindVisible(processId, className)) && Now() < deadline) Sleep(1);
  return window;
}

// One started program, ended when this goes.
struct Run {
  UniqueHandle process;
  DWORD processId = 0;
  HWND window = nullptr;
  double startMs = 0;

  Run(const char* exe, const char* className) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    std::string commandLine = std::string("\"") + exe + "\"";
    const double start = Now();
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      return;
    process.reset(info.hProcess);
    CloseHandle(info.hThread);
    processId = info.dwProcessId;
    window = WaitForVisible(processId, className);
    startMs = Now() - start;
  }
  ~Run() {
    if (!process) return;
    if (window) PostMessageA(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process.get(), 5000) != WAIT_OBJECT_0) TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), 5000);
  }
  double PeakWorkingSetKiB() const {
    WaitForInputIdle(process.get(), 5000);
    Sleep(300);
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(process.get(), &counters, sizeof counters);
    return static_cast<double>(counters.PeakWorkingSetSize) / 1024;
  }
};

BOOL CALLBACK MatchButton(HWND child, LPARAM data) {
  char text[64] = "";
  GetWindowTextA(child, text, sizeof text);
  if (std::string(text) != "Desabilitar") return TRUE;
  *reinterpret_cast<HWND*>(data) = child;
  return FALSE;
}

const char kKey[] = "SOFTWARE\\DARUMA\\ECF";

// From the click on "Desabilitar" to the confirmation box.
double ClickToConfirmationMs() {
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\DARUMA");
  Run tool(TOOL_EXE, "TForm1");
  WaitForInputIdle(tool.process.get(), 5000);
  Sleep(300);
  HWND button = nullptr;
  EnumChildWindows(tool.window, MatchButton, reinterpret_cast<LPARAM>(&button));
  const double start = Now();
  PostMessageA(button, BM_CLICK, 0, 0);
  const HWND box = WaitForVisible(tool.processId, "#32770");
  const double elapsed = Now() - start;
  if (box) PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
  tool.window = nullptr;  // it ends by itself
  return box ? elapsed : -1;
}

// The floor of the procedure: the two values set with bare RegSetValueExA.
double TwoBareWritesMs() {
  HKEY raw = nullptr;
  RegCreateKeyExA(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &raw, nullptr);
  const UniqueRegKey key(raw);
  const double start = Now();
  RegSetValueExA(key.get(), "ControlePorta", 0, REG_SZ, reinterpret_cast<const BYTE*>("2"), 2);
  RegSetValueExA(key.get(), "ThreadNoStartup", 0, REG_SZ, reinterpret_cast<const BYTE*>("0"), 2);
  return Now() - start;
}

const char* Met(bool met) { return met ? "yes" : "**no**"; }

}  // namespace

int main() {
  WIN32_FILE_ATTRIBUTE_DATA file = {};
  GetFileAttributesExA(TOOL_EXE, GetFileExInfoStandard, &file);
  const double size = static_cast<double>(file.nFileSizeLow);

  std::vector<double> toolStart, floorStart, toolMemory, floorMemory;
  // Alternating, and each pair in the other order than the last, so that
  // neither program always runs first.
  for (int i = 0; i < 2 * kStartRuns; ++i) {
    const bool tool = (i % 2 == 0) == (i / 2 % 2 == 0);
    Run run(tool ? TOOL_EXE : FLOOR_EXE, tool ? "TForm1" : "FloorWindow");
    (tool ? toolStart : floorStart).push_back(run.startMs);
    (tool ? toolMemory : floorMemory).push_back(run.PeakWorkingSetKiB());
  }
  std::vector<double> click, bare;
  for (int i = 0; i < kDisableRuns; ++i) {
    click.push_back(ClickToConfirmationMs());
    bare.push_back(TwoBareWritesMs());
  }
  SHDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\DARUMA");

  const double startRatio = Median(toolStart) / Median(floorStart);
  const double memoryRatio = Median(toolMemory) / Median(floorMemory);
  const bool sizeMet = size <= kSizeBudget, startMet = startRatio <= kStartBudget,
             memoryMet = memoryRatio <= kMemoryBudget;

  std::printf("| measure | tool | floor | tool / floor | budget | met |\n");
  std::printf("|---|---:|---:|---:|---|---|\n");
  std::printf("| executable size, resources included (bytes) | %.0f | | | at most 98304 (96 KiB) | %s |\n", size,
              Met(sizeMet));
  std::printf("| start-up to visible window, median of %d (ms) | %.1f | %.1f | %.2f | at most 1.10 | %s |\n",
              kStartRuns, Median(toolStart), Median(floorStart), startRatio, Met(startMet));
  std::printf("| peak working set once idle, median of %d (KiB) | %.0f | %.0f | %.2f | at most 1.25 | %s |\n",
              kStartRuns, Median(toolMemory), Median(floorMemory), memoryRatio, Met(memoryMet));
  std::printf("| click to confirmation box, median of %d (ms); floor: two RegSetValueExA | %.2f | %.3f | %.0f | "
              "none | |\n",
              kDisableRuns, Median(click), Median(bare), Median(click) / Median(bare));
  return sizeMet && startMet && memoryMet ? 0 : 1;
}
