/* A small Windows program the tests run under Wine. It does what its
 * arguments ask, in order, and writes what it saw to a report file, one line
 * per fact, "name:" followed by the bytes in hexadecimal (so cp1252 text and
 * NUL separators come through unchanged).
 *
 *   winprobe.exe [report FILE] [OPERATION...]
 *
 * Operations:
 *   title TEXT                 shows a top-level window titled TEXT
 *   get FILE SECTION KEY DEFAULT SIZE
 *                              GetPrivateProfileStringA; line "get:N:BYTES"
 *   put FILE SECTION KEY VALUE WritePrivateProfileStringA; line "put:RESULT:ERROR"
 *   hold FILE OFFSET LENGTH    opens FILE for reading and writing with the
 *                              share mode Jet uses and locks the byte range
 *                              (hexadecimal; length 0: no lock); the file
 *                              stays open; line "hold:1" or "hold:0:STEP:ERROR"
 *   pause FILE                 waits (windows answer) until FILE exists, then
 *                              goes on with the next operation; line "pause"
 *   wait FILE                  keeps running (windows answer) until FILE exists
 *
 * An argument "@null" stands for a NULL pointer; "hex:BYTES" for those bytes.
 * Without "report" the report is winprobe.txt in the current directory. The
 * first lines give the current directory and the arguments; "ready" follows
 * the operations (before any wait), "end" the last line.
 */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char report_path[MAX_PATH] = "winprobe.txt";

static void report_line(const char *name, const char *detail, const char *bytes, size_t n) {
  FILE *f = fopen(report_path, "ab");
  size_t i;
  if (!f) return;
  fprintf(f, "%s:", name);
  if (detail) fprintf(f, "%s:", detail);
  for (i = 0; i < n; ++i) fprintf(f, "%02X", (unsigned char)bytes[i]);
  fputs("\r\n", f);
  fclose(f);
}

static void report_text(const char *name, const char *text) {
  report_line(name, NULL, text, strlen(text));
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/* The argument as the pointer the functions get: NULL, decoded bytes, or the
 * text itself. Decoded bytes are kept for the program's lifetime. */
static const char *arg_value(const char *arg) {
  if (strcmp(arg, "@null") == 0) return NULL;
  if (strncmp(arg, "hex:", 4) == 0) {
    size_t len = strlen(arg + 4) / 2, i;
    char *out = calloc(len + 1, 1);
    for (i = 0; out && i < len; ++i) {
      out[i] = (char)(hex_value(arg[4 + 2 * i]) * 16 + hex_value(arg[5 + 2 * i]));
    }
    return out;
  }
  return arg;
}

static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wp, lp);
}

static int show_window(const char *title) {
  static int registered = 0;
  WNDCLASSA wc;
  HWND hwnd;
  if (!registered) {
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.hCursor = LoadCursorA(NULL, (LPCSTR)IDC_ARROW);
    wc.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    wc.lpszClassName = "KovProbeWindow";
    if (!RegisterClassA(&wc)) return 0;
    registered = 1;
  }
  hwnd = CreateWindowExA(0, "KovProbeWindow", title, WS_OVERLAPPEDWINDOW, 40, 40, 360, 160, NULL,
                         NULL, GetModuleHandleA(NULL), NULL);
  if (!hwnd) return 0;
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  return 1;
}

static void wait_for(const char *stop_file) {
  DWORD start = GetTickCount();
  MSG msg;
  while (GetFileAttributesA(stop_file) == INVALID_FILE_ATTRIBUTES) {
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (GetTickCount() - start > 300000) break; /* never outlive a test run */
    MsgWaitForMultipleObjects(0, NULL, FALSE, 50, QS_ALLINPUT);
  }
}

int main(int argc, char **argv) {
  char buffer[MAX_PATH];
  char detail[64];
  const char *stop_file = NULL;
  int i = 1;

  if (argc > 2 && strcmp(argv[1], "report") == 0) {
    lstrcpynA(report_path, argv[2], MAX_PATH);
    i = 3;
  }
  DeleteFileA(report_path);
  GetCurrentDirectoryA(MAX_PATH, buffer);
  report_text("cwd", buffer);
  report_text("commandline", GetCommandLineA());
  sprintf(detail, "%d", argc - 1);
  report_line("argc", detail, "", 0);

  for (; i < argc; ++i) {
    const char *op = argv[i];
    if (strcmp(op, "title") == 0 && i + 1 < argc) {
      report_line("title", show_window(argv[i + 1]) ? "1" : "0", "", 0);
      i += 1;
    } else if (strcmp(op, "get") == 0 && i + 5 < argc) {
      int size = atoi(argv[i + 5]);
      char *out = malloc(size > 0 ? (size_t)size + 1 : 1);
      DWORD n = GetPrivateProfileStringA(arg_value(argv[i + 2]), arg_value(argv[i + 3]),
                                         arg_value(argv[i + 4]), out, (DWORD)size,
                                         arg_value(argv[i + 1]));
      sprintf(detail, "%lu", (unsigned long)n);
      report_line("get", detail, out, n);
      free(out);
      i += 5;
    } else if (strcmp(op, "put") == 0 && i + 4 < argc) {
      BOOL ok = WritePrivateProfileStringA(arg_value(argv[i + 2]), arg_value(argv[i + 3]),
                                           arg_value(argv[i + 4]), arg_value(argv[i + 1]));
      sprintf(detail, "%d:%lu", ok ? 1 : 0, ok ? 0ul : (unsigned long)GetLastError());
      report_line("put", detail, "", 0);
      i += 4;
    } else if (strcmp(op, "hold") == 0 && i + 3 < argc) {
      HANDLE h = CreateFileA(argv[i + 1], GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, NULL);
      unsigned long long offset = strtoull(argv[i + 2], NULL, 16);
      unsigned long long length = strtoull(argv[i + 3], NULL, 16);
      if (h == INVALID_HANDLE_VALUE) {
        sprintf(detail, "0:open:%lu", (unsigned long)GetLastError());
      } else if (length != 0 && !LockFile(h, (DWORD)offset, (DWORD)(offset >> 32), (DWORD)length,
                           (DWORD)(length >> 32))) {
        sprintf(detail, "0:lock:%lu", (unsigned long)GetLastError());
      } else {
        strcpy(detail, "1");
      }
      report_line("hold", detail, "", 0);
      i += 3;
    } else if (strcmp(op, "pause") == 0 && i + 1 < argc) {
      report_line("pause", NULL, "", 0);
      wait_for(argv[i + 1]);
      i += 1;
    } else if (strcmp(op, "wait") == 0 && i + 1 < argc) {
      stop_file = argv[i + 1];
      i += 1;
    } else {
      report_text("unknown", op);
    }
  }
  report_line("ready", NULL, "", 0);
  if (stop_file) wait_for(stop_file);
  report_line("end", NULL, "", 0);
  return 0;
}
