// The vector conversion, written once over an instruction-set adapter X and
// built by each vector path's own file. Everything here has internal
// linkage, so each file keeps its own copy for its own instruction set.
//
// X works on "lanes" of 128 bits, each holding one block of 16 pixels; a
// 256-bit adapter converts two blocks at once and a 512-bit one four
// (X::kBlocks), and every operation used here stays within its lane. X
// provides the operations by their SSE names and the move between its
// register and 128-bit blocks (from_blocks, load_pairs, block, broadcast,
// and the wider stores put_wide and put_wide4 where it has them); the
// loads and stores are written here once, in blocks. A step's blocks land
// at d, d + ds, d + 2 ds, ... (ds is negative when mirrored).
//
// The arithmetic reproduces the lookup tables exactly: char terms in
// integer arithmetic whose constants were chosen to give every table entry
// (frames/color_tables.h); float32 with the same float32 products and
// difference as the table builder's. The tests compare every (Y, U, V)
// with the table-driven path.
#pragma once

#include <immintrin.h>

#include <cstdint>

#include "frames/color_band.h"
#include "frames/color_sampling.h"
#include "frames/color_tables.h"

namespace {

template <class X>
struct ColorCore {
  using I = typename X::I;
  using F = typename X::F;

  static constexpr long kPixels = 16 * X::kBlocks;  // pixels per step

  // ---- Loads and stores, one 128-bit block per lane ---------------------
  static __m128i load_block(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
  template <bool S>
  static void store_block(uint8_t* p, __m128i v) {
    if (S)
      _mm_stream_si128(reinterpret_cast<__m128i*>(p), v);
    else
      _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  }
  // A 16-byte shuffle mask in every lane.
  static I mask(const int8_t* m) { return X::broadcast(load_block(m)); }
  // kPixels bytes: lane k takes bytes 16k .. 16k + 15.
  static I loadblocks(const uint8_t* p) { return X::from_blocks(p, 16); }
  // The macropixels of a step: a holds pixels 0-7 and b pixels 8-15 of
  // each lane's block.
  static void load_yuy2(const uint8_t* src, I& a, I& b) { X::load_pairs(src, a, b); }
  // Stores the 16 bytes of each lane at `off` from its own block's output
  // (d + k ds for lane k).
  template <bool S>
  [[gnu::always_inline]] static void put(uint8_t* d, long ds, long off, I v) {
    store_block<S>(d + off, X::block(v, 0));
    if constexpr (X::kBlocks > 1) store_block<S>(d + ds + off, X::block(v, 1));
    if constexpr (X::kBlocks > 2) {
      store_block<S>(d + 2 * ds + off, X::block(v, 2));
      store_block<S>(d + 3 * ds + off, X::block(v, 3));
    }
  }
  // 32 bytes of each block: v0 then v1, in wider stores where X has them.
  template <bool S>
  [[gnu::always_inline]] static void put2(uint8_t* d, long ds, long off, I v0, I v1) {
    if (X::template put_wide<S>(d + off, ds, v0, v1)) return;
    put<S>(d, ds, off, v0);
    put<S>(d, ds, off + 16, v1);
  }
  // 64 bytes of each block: v0, v1, v2, v3.
  template <bool S>
  [[gnu::always_inline]] static void put4(uint8_t* d, long ds, long off, I v0, I v1, I v2, I v3) {
    if (X::template put_wide4<S>(d + off, ds, v0, v1, v2, v3)) return;
    put2<S>(d, ds, off, v0, v1);
    put2<S>(d, ds, off + 32, v2, v3);
  }

  // int32 from the low / high four int16 of v, sign-extended.
  static I widen_lo(I v) { return X::template srai32<16>(X::unpacklo16(v, v)); }
  static I widen_hi(I v) { return X::template srai32<16>(X::unpackhi16(v, v)); }

  // ---- Char terms, in integer arithmetic (frames/color_tables.h) ---------
  static I green_factors() { return X::set32(kGreenFromVQ17Half * 65536 + (kGreenFromUQ17 & 0xFFFF)); }

  // Terms of eight chroma entries (int16, already minus 128).
  struct CharTerms {
    I r, g, b;
  };
  static CharTerms char_terms(I u16, I v16) {
    const I v2 = X::add16(v16, v16);
    const I lo = X::unpacklo16(u16, v2), hi = X::unpackhi16(u16, v2);  // (c, 2d) pairs
    const I half = X::set32(1 << 16);
    CharTerms t;
    t.r = X::mulhrs(v2, X::set16(kRedQ14));
    t.b = X::mulhrs(X::add16(u16, u16), X::set16(kBlueQ14));
    t.g = X::packs32(X::template srai32<17>(X::add32(X::madd(lo, green_factors()), half)),
                     X::template srai32<17>(X::add32(X::madd(hi, green_factors()), half)));
    return t;
  }

  // Terms of the four macropixels (Y0, U, Y1, V) of v, each spread to both
  // of its pixels' int16 lanes.
  [[gnu::always_inline]] static CharTerms pair_terms(I v) {
    static const int8_t kLowWord[16] = {0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13};
    static const int8_t kHighWord[16] = {2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15};
    // (U, 2V) by a byte multiply-add, centred: (c, 2d); doubled: (2c, 2d).
    const I cd2 = X::sub16(X::maddubs(v, X::set32(0x02000100)), X::set32((256 << 16) | 128));
    const I c2d2 = X::mullo16(cd2, X::set32((1 << 16) | 2));
    const I br = X::mulhrs(c2d2, X::set32((kRedQ14 << 16) | kBlueQ14));  // (blue, red)
    // The green sum's high half h = floor(sum / 2^16), in both pixels'
    // lanes; the term floor((sum + 2^16) / 2^17) is (h + 1) >> 1, which a
    // rounding multiply by 1/2 gives.
    const I high = mask(kHighWord);
    const I g = X::mulhrs(X::shuffle8(X::madd(cd2, green_factors()), high), X::set16(1 << 14));
    CharTerms t;
    t.r = X::shuffle8(br, high);
    t.g = g;
    t.b = X::shuffle8(br, mask(kLowWord));
    return t;
  }

  // Terms of four chroma entries (float, already minus 128) for float32.
  struct FloatTerms {
    F r, g, b;
  };
  static FloatTerms float_terms(F u, F v) {
    FloatTerms t;
    t.r = X::mul(v, X::setf(kRedFromVUnit));
    t.b = X::mul(u, X::setf(kBlueFromUUnit));
    t.g = X::sub(X::mul(u, X::setf(kGreenFromUUnit)), X::mul(v, X::setf(kGreenFromVUnit)));
    return t;
  }

  // ---- Writing one block of 16 pixels in the layout ----------------------
  // Each put() stores 16 bytes at `off` from the block's output.

  template <bool S>
  [[gnu::always_inline]] static void put_rgb_char(uint8_t* d, long ds, I p0, I p1, I p2, I p3) {
    // Four pixels of (R, G, B, 0) per vector, packed to 3 bytes each.
    static const int8_t kPack[16] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1};
    const I m = mask(kPack);
    const I c0 = X::shuffle8(p0, m), c1 = X::shuffle8(p1, m), c2 = X::shuffle8(p2, m), c3 = X::shuffle8(p3, m);
    put<S>(d, ds, 0, X::or_(c0, X::template bslli<12>(c1)));
    put<S>(d, ds, 16, X::or_(X::template bsrli<4>(c1), X::template bslli<8>(c2)));
    put<S>(d, ds, 32, X::or_(X::template bsrli<8>(c2), X::template bslli<4>(c3)));
  }

  // y: int16 lumas, r, g, b: int16 terms, each of pixels 0-7 ([0]) and
  // 8-15 ([1]); blank: 0xFF for pixels written as zeros (null: none).
  template <bool S>
  [[gnu::always_inline]] static void finish_char(ColorLayout layout, const I* y, const I* r, const I* g, const I* b, const I* blank,
                          uint8_t* d, long ds) {
    const I zero = X::zero();
    I R = X::packus16(X::add16(y[0], r[0]), X::add16(y[1], r[1]));
    I G = X::packus16(X::add16(y[0], g[0]), X::add16(y[1], g[1]));
    I B = X::packus16(X::add16(y[0], b[0]), X::add16(y[1], b[1]));
    I A = X::set8(-1);
    if (blank) {
      R = X::andnot(*blank, R);
      G = X::andnot(*blank, G);
      B = X::andnot(*blank, B);
      A = X::andnot(*blank, A);
    }
    if (layout == kColorRgb) {
      const I rg0 = X::unpacklo8(R, G), rg1 = X::unpackhi8(R, G);
      const I b0 = X::unpacklo8(B, zero), b1 = X::unpackhi8(B, zero);
      put_rgb_char<S>(d, ds, X::unpacklo16(rg0, b0), X::unpackhi16(rg0, b0), X::unpacklo16(rg1, b1),
                      X::unpackhi16(rg1, b1));
      return;
    }
    // Byte pairs (first, second) and (third, fourth) of each element.
    const I first = layout == kColorArgb ? A : R, second = layout == kColorArgb ? R : G;
    const I third = layout == kColorArgb ? G : B, fourth = layout == kColorArgb ? B : A;
    const I p0 = X::unpacklo8(first, second), p1 = X::unpackhi8(first, second);
    const I q0 = X::unpacklo8(third, fourth), q1 = X::unpackhi8(third, fourth);
    put4<S>(d, ds, 0, X::unpacklo16(p0, q0), X::unpackhi16(p0, q0), X::unpacklo16(p1, q1), X::unpackhi16(p1, q1));
  }

  static F clamp_unit(F v) { return X::min(X::max(v, X::setf(0.0f)), X::setf(1.0f)); }

  // Four pixels (one quarter of the block) in float32: channels to pixels.
  template <bool S>
  static void put_float_quarter(ColorLayout layout, F R, F G, F B, F A, uint8_t* d, long ds, long off) {
    F c0, c1, c2, c3;
    switch (layout) {
      case kColorArgb: c0 = A, c1 = R, c2 = G, c3 = B; break;
      case kColorRgba: c0 = R, c1 = G, c2 = B, c3 = A; break;
      default: c0 = R, c1 = G, c2 = B, c3 = X::setf(0.0f); break;
    }
    const F t0 = X::unpacklo_ps(c0, c1), t1 = X::unpacklo_ps(c2, c3);
    const F t2 = X::unpackhi_ps(c0, c1), t3 = X::unpackhi_ps(c2, c3);
    const I p0 = X::casti(X::lo64f(t0, t1)), p1 = X::casti(X::hi64f(t0, t1));
    const I p2 = X::casti(X::lo64f(t2, t3)), p3 = X::casti(X::hi64f(t2, t3));
    if (layout != kColorRgb) {
      if (X::template put_wide4<S>(d + off, ds, p0, p1, p2, p3)) return;
      put<S>(d, ds, off, p0);
      put<S>(d, ds, off + 16, p1);
      put<S>(d, ds, off + 32, p2);
      put<S>(d, ds, off + 48, p3);
      return;
    }
    // (R, G, B, 0) per pixel, packed to 12 bytes each.
    put<S>(d, ds, off, X::or_(p0, X::template bslli<12>(p1)));
    put<S>(d, ds, off + 16, X::or_(X::template bsrli<4>(p1), X::template bslli<8>(p2)));
    put<S>(d, ds, off + 32, X::or_(X::template bsrli<8>(p2), X::template bslli<4>(p3)));
  }

  // y: 16 lumas; r, g, b: float terms of the four quarters; blank as above.
  template <bool S>
  static void finish_float(ColorLayout layout, I y, const F* r, const F* g, const F* b, const I* blank, uint8_t* d,
                           long ds) {
    const I zero = X::zero();
    const I y16[2] = {X::unpacklo8(y, zero), X::unpackhi8(y, zero)};
    I b16[2] = {zero, zero};
    if (blank) b16[0] = X::unpacklo8(*blank, *blank), b16[1] = X::unpackhi8(*blank, *blank);
    const F kluma = X::setf(kLumaUnit);
    const long quarterbytes = layout == kColorRgb ? 48 : 64;
    for (int q = 0; q < 4; ++q) {
      const I y32 = q % 2 == 0 ? X::unpacklo16(y16[q / 2], zero) : X::unpackhi16(y16[q / 2], zero);
      const F luma = X::mul(X::cvt(y32), kluma);
      F R = clamp_unit(X::add(luma, r[q]));
      F G = clamp_unit(X::add(luma, g[q]));
      F B = clamp_unit(X::add(luma, b[q]));
      F A = X::setf(1.0f);
      if (blank) {
        const I m = q % 2 == 0 ? X::unpacklo16(b16[q / 2], b16[q / 2]) : X::unpackhi16(b16[q / 2], b16[q / 2]);
        const F mf = X::castf(m);
        R = X::andnot_ps(mf, R);
        G = X::andnot_ps(mf, G);
        B = X::andnot_ps(mf, B);
        A = X::andnot_ps(mf, A);
      }
      put_float_quarter<S>(layout, R, G, B, A, d, ds, q * quarterbytes);
    }
  }

  // ---- Float32 pixels that share chroma by pairs (the full-resolution walk)
  // y: 16 lumas; uv: U of the 8 macropixels, then their V.
  template <bool S>
  static void float_pairs(ColorLayout layout, I y, I uv, uint8_t* d, long ds) {
    const I zero = X::zero(), c128 = X::set16(128);
    const I u16 = X::sub16(X::unpacklo8(uv, zero), c128);
    const I v16 = X::sub16(X::unpackhi8(uv, zero), c128);
    const FloatTerms lo = float_terms(X::cvt(widen_lo(u16)), X::cvt(widen_lo(v16)));  // macropixels 0-3
    const FloatTerms hi = float_terms(X::cvt(widen_hi(u16)), X::cvt(widen_hi(v16)));  // macropixels 4-7
    const F r[4] = {X::unpacklo_ps(lo.r, lo.r), X::unpackhi_ps(lo.r, lo.r), X::unpacklo_ps(hi.r, hi.r),
                    X::unpackhi_ps(hi.r, hi.r)};
    const F g[4] = {X::unpacklo_ps(lo.g, lo.g), X::unpackhi_ps(lo.g, lo.g), X::unpacklo_ps(hi.g, hi.g),
                    X::unpackhi_ps(hi.g, hi.g)};
    const F b[4] = {X::unpacklo_ps(lo.b, lo.b), X::unpackhi_ps(lo.b, lo.b), X::unpacklo_ps(hi.b, hi.b),
                    X::unpackhi_ps(hi.b, hi.b)};
    finish_float<S>(layout, y, r, g, b, nullptr, d, ds);
  }

  // ---- Char pixels straight from YUY2 (the full-resolution walk) ---------
  // a, b: pixels 0-7 and 8-15 of the block as macropixels.
  template <bool S, ColorLayout L>
  [[gnu::always_inline]] static void pairs_char(I a, I b, uint8_t* d, long ds) {
    // The low byte of each 16-bit lane, by shifts: no constant to hold.
    const I y[2] = {X::template srli16<8>(X::template slli16<8>(a)), X::template srli16<8>(X::template slli16<8>(b))};
    const CharTerms ta = pair_terms(a), tb = pair_terms(b);
    const I r[2] = {ta.r, tb.r}, g[2] = {ta.g, tb.g}, bl[2] = {ta.b, tb.b};
    finish_char<S>(L, y, r, g, bl, nullptr, d, ds);
  }

  // ---- Pixels with chroma of their own (the depth-space walk) ------------
  template <bool S>
  static void convert_pixels(ColorLayout layout, bool isfloat, I y, I u, I v, I blank, uint8_t* d, long ds) {
    const I zero = X::zero(), c128 = X::set16(128);
    const I u16[2] = {X::sub16(X::unpacklo8(u, zero), c128), X::sub16(X::unpackhi8(u, zero), c128)};
    const I v16[2] = {X::sub16(X::unpacklo8(v, zero), c128), X::sub16(X::unpackhi8(v, zero), c128)};
    if (!isfloat) {
      const CharTerms lo = char_terms(u16[0], v16[0]), hi = char_terms(u16[1], v16[1]);
      const I r[2] = {lo.r, hi.r}, g[2] = {lo.g, hi.g}, b[2] = {lo.b, hi.b};
      const I y16[2] = {X::unpacklo8(y, zero), X::unpackhi8(y, zero)};
      finish_char<S>(layout, y16, r, g, b, &blank, d, ds);
      return;
    }
    F r[4], g[4], b[4];
    for (int q = 0; q < 4; ++q) {
      const I uq = q % 2 == 0 ? widen_lo(u16[q / 2]) : widen_hi(u16[q / 2]);
      const I vq = q % 2 == 0 ? widen_lo(v16[q / 2]) : widen_hi(v16[q / 2]);
      const FloatTerms t = float_terms(X::cvt(uq), X::cvt(vq));
      r[q] = t.r, g[q] = t.g, b[q] = t.b;
    }
    finish_float<S>(layout, y, r, g, b, &blank, d, ds);
  }

  // ---- Walks -----------------------------------------------------------------

  static long pixel_bytes(const ColorBand& band) {
    return (band.layout == kColorRgb ? 3 : 4) * (band.isfloat ? 4 : 1);
  }

  // Player masks of the pixels x .. x + kPixels - 1 of a colour row.
  static I player_mask(const ColorBand& band, const float* points, long x) {
    alignas(32) uint8_t pm[kPixels];
    for (long k = 0; k < kPixels; ++k) pm[k] = has_player(band.bodyindexframe, points + 2 * (x + k)) ? 0xFF : 0;
    return loadblocks(pm);
  }

  // Without a player a pixel's luma becomes 0; a pair with any pixel
  // without one gets chroma 128. a and b hold pixels 0-7 and 8-15 of each
  // block, pm the block's 16 player masks.
  static void filter_pairs(I pm, I& a, I& b) {
    static const int8_t kSwap[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    static const int8_t kLumaA[16] = {0, -1, 1, -1, 2, -1, 3, -1, 4, -1, 5, -1, 6, -1, 7, -1};
    static const int8_t kPairA[16] = {-1, 0, -1, 0, -1, 2, -1, 2, -1, 4, -1, 4, -1, 6, -1, 6};
    static const int8_t kLumaB[16] = {8, -1, 9, -1, 10, -1, 11, -1, 12, -1, 13, -1, 14, -1, 15, -1};
    static const int8_t kPairB[16] = {-1, 8, -1, 8, -1, 10, -1, 10, -1, 12, -1, 12, -1, 14, -1, 14};
    const I pair = X::and_(pm, X::shuffle8(pm, mask(kSwap)));
    const I neutral = X::set16(0x8000);  // bytes 0, 128: luma 0, chroma 128
    const I ma = X::or_(X::shuffle8(pm, mask(kLumaA)), X::shuffle8(pair, mask(kPairA)));
    const I mb = X::or_(X::shuffle8(pm, mask(kLumaB)), X::shuffle8(pair, mask(kPairB)));
    a = X::or_(X::and_(a, ma), X::andnot(ma, neutral));
    b = X::or_(X::and_(b, mb), X::andnot(mb, neutral));
  }

  // Layout and type are template arguments, so that each walk's inner loop
  // holds only its own conversion and keeps its constants in registers.
  template <bool S, ColorLayout L, bool IsFloat, bool Flip, bool Filter>
  static void full_rows(const ColorBand& band) {
    // (Y0, U, Y1, V) x 4 to 4 lumas, then 2 U and 2 V; mirrored, the same
    // in reverse order.
    static const int8_t kSplit[16] = {0, 2, 4, 6, 8, 10, 12, 14, 1, 5, 9, 13, 3, 7, 11, 15};
    static const int8_t kSplitFlip[16] = {14, 12, 10, 8, 6, 4, 2, 0, 13, 9, 5, 1, 15, 11, 7, 3};
    // (Y0, U, Y1, V) to (U, Y0, V, Y1); mirrored, (U, Y1, V, Y0) in reverse order.
    static const int8_t kUyvy[16] = {1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14};
    static const int8_t kUyvyFlip[16] = {13, 14, 15, 12, 9, 10, 11, 8, 5, 6, 7, 4, 1, 2, 3, 0};
    // Pixels in reverse order: macropixel k from 3 - k with its lumas swapped.
    static const int8_t kReverse[16] = {14, 13, 12, 15, 10, 9, 8, 11, 6, 5, 4, 7, 2, 1, 0, 3};
    constexpr bool flip = Flip;
    const I reverse = mask(kReverse);
    const I split = mask(flip ? kSplitFlip : kSplit);
    const I uyvy = mask(flip ? kUyvyFlip : kUyvy);
    constexpr bool isuyvy = L == kColorUyvy;
    const long bytes = isuyvy ? 2 : pixel_bytes(band);  // per colour pixel
    uint8_t* outrow = band.out;
    for (long r = 0; r < band.rows; ++r, outrow += band.outstride) {
      const long row = band.y0 + r;
      const uint8_t* src = band.colorframe + row * kColorRowBytes;
      const float* points = Filter ? band.depthpoints + 2 * row * kColorWidth : nullptr;
      for (long x = 0; x < kColorWidth; x += kPixels) {
        I a, b;
        load_yuy2(src + 2 * x, a, b);
        if constexpr (Filter) filter_pairs(player_mask(band, points, x), a, b);
        // Each block's 16 pixels land mirrored as a whole when flipped.
        uint8_t* d = outrow + (flip ? kColorWidth - 16 - x : x) * bytes;
        const long ds = (flip ? -16 : 16) * bytes;
        const I first = flip ? b : a, second = flip ? a : b;
        if constexpr (isuyvy) {
          put<S>(d, ds, 0, X::shuffle8(first, uyvy));
          put<S>(d, ds, 16, X::shuffle8(second, uyvy));
        } else if constexpr (!IsFloat) {
          // Mirrored, each vector's pixels are reversed in place first.
          const I fa = flip ? X::shuffle8(first, reverse) : first;
          const I fb = flip ? X::shuffle8(second, reverse) : second;
          pairs_char<S, L>(fa, fb, d, ds);
        } else {
          const I f = X::shuffle8(first, split), s = X::shuffle8(second, split);
          const I y = X::unpacklo64(f, s);
          const I uv = X::template shuffle32<0xD8>(X::unpackhi64(f, s));
          float_pairs<S>(L, y, uv, d, ds);
        }
      }
    }
  }

  template <bool S>
  static void depth_rows(const ColorBand& band) {
    const long bytes = pixel_bytes(band);
    const long width = band.width;
    uint8_t* outrow = band.out;
    for (long r = 0; r < band.rows; ++r, outrow += band.outstride) {
      const long rowstart = (band.y0 + r) * kDepthWidth;
      for (long x = 0; x < width; x += kPixels) {
        alignas(32) uint8_t ys[kPixels], us[kPixels], vs[kPixels], blanks[kPixels];
        for (long k = 0; k < kPixels; ++k) {
          const long i = band.flip ? width - 1 - (x + k) : x + k;
          const YuvSample s = sample_depth_pixel(band, rowstart + i);
          ys[k] = s.y, us[k] = s.u, vs[k] = s.v, blanks[k] = s.blank ? 0xFF : 0;
        }
        convert_pixels<S>(band.layout, band.isfloat, loadblocks(ys), loadblocks(us), loadblocks(vs),
                          loadblocks(blanks), outrow + x * bytes, 16 * bytes);
      }
    }
  }

  template <bool S, bool IsFloat, bool Flip, bool Filter>
  static void full_typed(const ColorBand& band) {
    switch (band.layout) {
      case kColorArgb: full_rows<S, kColorArgb, IsFloat, Flip, Filter>(band); break;
      case kColorRgb: full_rows<S, kColorRgb, IsFloat, Flip, Filter>(band); break;
      case kColorRgba: full_rows<S, kColorRgba, IsFloat, Flip, Filter>(band); break;
      case kColorUyvy:
        if constexpr (!IsFloat) full_rows<S, kColorUyvy, false, Flip, Filter>(band);
        break;
    }
  }
  template <bool S, bool IsFloat, bool Flip>
  static void full_filtered(const ColorBand& band) {
    if (band.depthpoints)
      full_typed<S, IsFloat, Flip, true>(band);
    else
      full_typed<S, IsFloat, Flip, false>(band);
  }
  template <bool S>
  static void full(const ColorBand& band) {
    if (band.isfloat)
      band.flip ? full_filtered<S, true, true>(band) : full_filtered<S, true, false>(band);
    else
      band.flip ? full_filtered<S, false, true>(band) : full_filtered<S, false, false>(band);
  }

  static void run(const ColorBand& band) {
    if (band.isfloat && band.layout == kColorUyvy) return;
    // Depth-space UYVY only moves bytes; the reference does it.
    const long step = band.layout == kColorUyvy ? kPixels / 2 : kPixels;
    const long expected = band.colorpoints ? kDepthWidth : kColorWidth;
    if ((band.colorpoints && band.layout == kColorUyvy) || band.width * (band.layout == kColorUyvy ? 2 : 1) != expected ||
        band.width % step != 0) {
      color_band_scalar(band);
      return;
    }
    if (band.stream) {
      if (band.colorpoints)
        depth_rows<true>(band);
      else
        full<true>(band);
      // Non-temporal stores are ordered before the band call returns.
      _mm_sfence();
    } else if (band.colorpoints) {
      depth_rows<false>(band);
    } else {
      full<false>(band);
    }
  }
};

}  // namespace
