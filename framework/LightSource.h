#pragma once

#include "platform/math/Matrix.h"

// One light: its colours, direction and position, and matrices that describe the scene as
// seen from it. A plain value: every field is zero (matrices all-zero, not identity) until a
// setter or builder writes it, and copies share nothing. Holds aligned vectors and matrices,
// so instances live on 16-byte-aligned storage.
class LightSource {
  public:
    void setAmbient(float r, float g, float b, float a) { ambient = {r, g, b, a}; }
    void setDiffuse(float r, float g, float b, float a) { diffuse = {r, g, b, a}; }
    void setSpecular(float r, float g, float b, float a) { specular = {r, g, b, a}; }
    void setSpecularExponent(float p) { specularExponent = p; }
    // Kept exactly as given, never normalised.
    void setDirection(float x, float y, float z) { direction = {x, y, z}; }
    void setPosition(float x, float y, float z) { position = {x, y, z, 1.0f}; }
    void setAimPoint(float x, float y, float z) { aimPoint = {x, y, z, 1.0f}; }

    math::Float4 getAmbient() const { return ambient; }
    math::Float4 getDiffuse() const { return diffuse; }
    math::Float4 getSpecular() const { return specular; }
    float getSpecularExponent() const { return specularExponent; }
    math::Float3 getDirection() const { return direction; }
    math::Float3 getPosition() const { return {position.x, position.y, position.z}; }
    math::Matrix getViewMatrix() const { return viewMatrix; }
    math::Matrix getProjectionMatrix() const { return projectionMatrix; }
    math::Matrix getOrthoMatrix() const { return orthoMatrix; }

    // The view from the position along the direction. A zero direction has nowhere to look:
    // the view matrix is then left as it was.
    void buildViewMatrix();
    // A square projection with a 90 degree vertical field of view.
    void buildProjectionMatrix(float nearPlane, float farPlane);
    void buildOrthoMatrix(float width, float height, float nearPlane, float farPlane);

  private:
    math::Float4 ambient;              // ambient colour, RGBA
    math::Float4 diffuse;              // diffuse colour, RGBA
    math::Float3 direction;            // direction the light shines in, as given
    math::Float4 specular;             // specular colour, RGBA
    float specularExponent = 0.0f;     // goes with the specular colour
    alignas(16) math::Float4 position; // w is 1 once set
    math::Matrix viewMatrix;           // from buildViewMatrix
    math::Matrix projectionMatrix;     // from buildProjectionMatrix
    math::Matrix orthoMatrix;          // from buildOrthoMatrix
    alignas(16) math::Float4 aimPoint; // a look-at point; w is 1 once set
};
