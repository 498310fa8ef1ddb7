// Value types of the sensor runtime: joints and camera-space points.
#pragma once

#include "win/types.h"

typedef uint64_t UINT64;
typedef int64_t INT64;
typedef uint8_t UINT8;
typedef uint16_t UINT16;
typedef uint32_t UINT32;

struct CameraSpacePoint {
  float X;
  float Y;
  float Z;
};

struct DepthSpacePoint {
  float X;
  float Y;
};

struct ColorSpacePoint {
  float X;
  float Y;
};

struct PointF {
  float X;
  float Y;
};

struct Vector4 {
  float x;
  float y;
  float z;
  float w;
};

enum _JointType {
  JointType_SpineBase = 0,
  JointType_SpineMid = 1,
  JointType_Neck = 2,
  JointType_Head = 3,
  JointType_ShoulderLeft = 4,
  JointType_ElbowLeft = 5,
  JointType_WristLeft = 6,
  JointType_HandLeft = 7,
  JointType_ShoulderRight = 8,
  JointType_ElbowRight = 9,
  JointType_WristRight = 10,
  JointType_HandRight = 11,
  JointType_HipLeft = 12,
  JointType_KneeLeft = 13,
  JointType_AnkleLeft = 14,
  JointType_FootLeft = 15,
  JointType_HipRight = 16,
  JointType_KneeRight = 17,
  JointType_AnkleRight = 18,
  JointType_FootRight = 19,
  JointType_SpineShoulder = 20,
  JointType_HandTipLeft = 21,
  JointType_ThumbLeft = 22,
  JointType_HandTipRight = 23,
  JointType_ThumbRight = 24,
  JointType_Count = 25
};
typedef int JointType;

enum _TrackingState {
  TrackingState_NotTracked = 0,
  TrackingState_Inferred = 1,
  TrackingState_Tracked = 2
};
typedef int TrackingState;

struct Joint {
  ::JointType JointType;
  CameraSpacePoint Position;
  ::TrackingState TrackingState;
};

struct JointOrientation {
  ::JointType JointType;
  Vector4 Orientation;
};

typedef int32_t INT32;

// A subscription's event: a handle that the Windows waits accept, carried
// as a pointer-sized integer.
typedef intptr_t WAITABLE_HANDLE;

// The depth camera's calibration: focal lengths and principal point in
// pixels, then the radial distortion of second, fourth and sixth order.
struct CameraIntrinsics {
  float FocalLengthX;
  float FocalLengthY;
  float PrincipalPointX;
  float PrincipalPointY;
  float RadialDistortionSecondOrder;
  float RadialDistortionFourthOrder;
  float RadialDistortionSixthOrder;
};

// What a sensor can do, as bits of get_KinectCapabilities.
enum _KinectCapabilities {
  KinectCapabilities_None = 0,
  KinectCapabilities_Vision = 0x1,
  KinectCapabilities_Audio = 0x2,
  KinectCapabilities_Face = 0x4
};
typedef UINT32 KinectCapabilities;

// Frame kinds a multi-source reader delivers, as bits of its mask.
enum _FrameSourceTypes {
  FrameSourceTypes_None = 0,
  FrameSourceTypes_Color = 0x1,
  FrameSourceTypes_Infrared = 0x2,
  FrameSourceTypes_LongExposureInfrared = 0x4,
  FrameSourceTypes_Depth = 0x8,
  FrameSourceTypes_BodyIndex = 0x10,
  FrameSourceTypes_Body = 0x20
};
typedef UINT32 FrameSourceTypes;
