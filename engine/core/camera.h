// Cameras: view window, clip planes, rasters and frame of a view onto the scene.
#pragma once

struct Camera;
struct Frame;
struct Raster;

Camera *CameraCreate();
int CameraDestroy(Camera *camera);
Camera *CameraSetFrame(Camera *camera, Frame *frame);
Frame *CameraGetFrame(const Camera *camera);
Camera *CameraSetRaster(Camera *camera, Raster *raster);
Raster *CameraGetRaster(const Camera *camera);
Camera *CameraSetZRaster(Camera *camera, Raster *raster);
Raster *CameraGetZRaster(const Camera *camera);
Camera *CameraSetViewWindow(Camera *camera, float x, float y);
void CameraGetViewWindow(const Camera *camera, float *x, float *y);
