// Basic value types of the host interface.
#pragma once

#include <cstddef>
#include <cstdint>

typedef std::int8_t ASInt8;
typedef std::uint8_t ASUns8;
typedef std::int16_t ASInt16;
typedef std::uint16_t ASUns16;
typedef std::int32_t ASInt32;
typedef std::uint32_t ASUns32;
typedef std::int64_t ASInt64;
typedef std::uint64_t ASUns64;
typedef ASUns16 ASBool;            // 16-bit boolean: 0 false, anything else true
typedef std::size_t ASSize_t;
typedef ASInt32 ASTCount;
typedef ASInt32 ASTArraySize;
typedef ASInt32 ASErrorCode;       // 0 means no error
typedef ASUns16 ASUTF16Val;
typedef ASUns16 AVFlagBits16;
typedef ASUns32 AVFlagBits32;
typedef ASInt16 AVTVersionNumPart;
typedef ASInt32 AVDevCoord;        // device unit of a page view (pixel), y downwards
typedef ASInt32 AVMenuIndex;
typedef ASInt32 PDPageNumber;      // 0-based page number; -1 for none
typedef ASInt32 ASHostEncoding;
typedef ASInt32 ASScript;

// 16.16 fixed point.
typedef ASInt32 ASFixed;
constexpr ASFixed fixedZero = 0;
constexpr ASFixed fixedOne = 0x00010000;
constexpr ASFixed fixedNinety = 90 * 0x00010000;

struct ASFixedPoint {
  ASFixed h, v;
};
// PDF-space rectangle (y upwards); left, top, right, bottom.
struct ASFixedRect {
  ASFixed left, top, right, bottom;
};
struct ASFixedMatrix {
  ASFixed a, b, c, d, h, v;
};

// Device-space point and rectangle of a page view (y downwards).
struct AVDevPoint {
  AVDevCoord h, v;
};
struct AVRect {
  AVDevCoord left, top, right, bottom;
};
typedef AVRect AVDevRect;

// Page rotation in degrees: 0, 90, 180, 270.
typedef ASInt32 PDRotate;
enum : PDRotate { pdRotate0 = 0, pdRotate90 = 90, pdRotate180 = 180, pdRotate270 = 270 };

// Fixed-point conversions.
ASFixed ASInt32ToFixed(ASInt32 i);
ASInt32 ASFixedRoundToInt32(ASFixed f);
ASFixed FloatToASFixed(double d);
double ASFixedToFloat(ASFixed f);
#define ASFloatToFixed(x) FloatToASFixed(x)

// Concatenation and transformation with fixed-point matrices (row vectors:
// x' = a x + c y + h, y' = b x + d y + v). The concatenation transforms a
// point by m2 first, then by m1. Out-of-range results saturate.
void ASFixedMatrixConcat(ASFixedMatrix* result, const ASFixedMatrix* m1, const ASFixedMatrix* m2);
ASBool ASFixedMatrixInvert(ASFixedMatrix* result, const ASFixedMatrix* m);
void ASFixedMatrixTransform(ASFixedPoint* result, const ASFixedMatrix* m, const ASFixedPoint* p);
void ASFixedMatrixTransformRect(ASFixedRect* result, const ASFixedMatrix* m, const ASFixedRect* r);
