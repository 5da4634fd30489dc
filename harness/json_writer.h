// A tiny JSON writer for the harness's logs: the state dump and the draw log.
// Reals are written so that they read back exactly.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <type_traits>

#include "platform/platform_runner.h"

// Commas are placed by remembering whether the current object or array already
// holds a member.
struct Json {
  std::string* out;
  bool need_comma = false;

  void Sep() {
    if (need_comma) *out += ',';
    need_comma = true;
  }
  void Key(const char* k) {
    Sep();
    *out += '"';
    *out += k;
    *out += "\":";
    need_comma = false;
  }
  void Open(char c) {
    Sep();
    *out += c;
    need_comma = false;
  }
  void Close(char c) {
    *out += c;
    need_comma = true;
  }
  void Int(int64_t v) {
    Sep();
    *out += std::to_string(v);
  }
  void Real(double v) {
    Sep();
    if (!std::isfinite(v)) {
      *out += "null";
      return;
    }
    char buf[40];
    snprintf(buf, sizeof buf, "%.17g", v);
    *out += buf;
  }
  void Utf8(const char* s) {
    Sep();
    *out += '"';
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; p++) {
      if (*p == '"' || *p == '\\') {
        *out += '\\';
        *out += static_cast<char>(*p);
      } else if (*p < 0x20) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\u%04x", *p);
        *out += buf;
      } else {
        *out += static_cast<char>(*p);
      }
    }
    *out += '"';
  }
  void Cp932(const char* s) {
    char buf[4096];  // the configuration text: 1000 CP932 bytes, up to three UTF-8 bytes each
    Cp932ToUtf8(s, buf, sizeof buf);
    Utf8(buf);
  }
  void IntField(const char* k, int64_t v) {
    Key(k);
    Int(v);
  }
  void RealField(const char* k, double v) {
    Key(k);
    Real(v);
  }
  void TextField(const char* k, const char* cp932) {
    Key(k);
    Cp932(cp932);
  }
  void IntArray(const int32_t* v, int n) {
    Open('[');
    for (int i = 0; i < n; i++) Int(v[i]);
    Close(']');
  }
  // A field of a record's list, by its type (see kDumped in the state dump).
  template <typename F>
  void Field(const char* k, const F& f) {
    if constexpr (std::is_same_v<F, int32_t>) {
      IntField(k, f);
    } else if constexpr (std::is_same_v<F, double>) {
      RealField(k, f);
    } else if constexpr (std::is_same_v<F, char[sizeof(F)]>) {
      char text[sizeof f + 1] = {};  // the field need not be terminated
      for (size_t c = 0; c < sizeof f; c++) text[c] = f[c];
      TextField(k, text);
    } else if constexpr (std::is_same_v<F, double[std::extent_v<F>]>) {
      Key(k);
      Open('[');
      for (double v : f) Real(v);
      Close(']');
    } else if constexpr (std::is_same_v<F, int32_t[std::extent_v<F>]>) {
      Key(k);
      IntArray(f, static_cast<int>(std::extent_v<F>));
    }
  }
};
