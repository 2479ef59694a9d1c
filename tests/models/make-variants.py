#!/usr/bin/env python3
"""Writes the variants of the sample models that the tests read, from the embedded .gltf files
as the sample set publishes them, so that every way of storing a model is tested on the same
real geometry:
  <name>-external.gltf + <name>0.bin (+ the image as its own file): external buffers and images
  <name>.glb: the binary container, with the image in a buffer view as the sample set's .glb
  BoxTextured-jpeg.gltf + CesiumLogoFlat.jpg: the same box with a JPEG texture (ImageMagick)
  BoxTextured.obj + .mtl: the textured box as Wavefront OBJ, with its normals and texture
Run from anywhere; rewrites the files beside this script."""
import base64
import json
import os
import struct
import subprocess

here = os.path.dirname(os.path.abspath(__file__))


def data_uri_bytes(uri):
    return base64.b64decode(uri.split(',', 1)[1])


def write(path, data):
    with open(os.path.join(here, path), 'wb') as f:
        f.write(data)


def pad4(data, filler):
    return data + filler * ((4 - len(data) % 4) % 4)


def external(folder, name, gltf):
    g = json.loads(json.dumps(gltf))
    write(f'{folder}/{name}0.bin', data_uri_bytes(g['buffers'][0]['uri']))
    g['buffers'][0]['uri'] = f'{name}0.bin'
    for image in g.get('images', []):
        write(f'{folder}/CesiumLogoFlat.png', data_uri_bytes(image['uri']))
        image['uri'] = 'CesiumLogoFlat.png'
    write(f'{folder}/{name}-external.gltf', (json.dumps(g, indent=4) + '\n').encode())


def glb(folder, name, gltf):
    g = json.loads(json.dumps(gltf))
    binary = bytearray(data_uri_bytes(g['buffers'][0]['uri']))
    del g['buffers'][0]['uri']
    for image in g.get('images', []):
        png = data_uri_bytes(image.pop('uri'))
        binary = bytearray(pad4(bytes(binary), b'\0'))
        g['bufferViews'].append({'buffer': 0, 'byteOffset': len(binary), 'byteLength': len(png)})
        image['bufferView'] = len(g['bufferViews']) - 1
        image['mimeType'] = 'image/png'
        binary += png
    binary = pad4(bytes(binary), b'\0')
    g['buffers'][0]['byteLength'] = len(binary)
    text = pad4(json.dumps(g, separators=(',', ':')).encode(), b' ')
    chunks = struct.pack('<I4s', len(text), b'JSON') + text
    chunks += struct.pack('<I4s', len(binary), b'BIN\0') + binary
    write(f'{folder}/{name}.glb', struct.pack('<4sII', b'glTF', 2, 12 + len(chunks)) + chunks)


def jpeg(gltf):
    g = json.loads(json.dumps(gltf))
    write('BoxTextured/CesiumLogoFlat.png', data_uri_bytes(g['images'][0]['uri']))
    subprocess.run(['convert', os.path.join(here, 'BoxTextured/CesiumLogoFlat.png'), '-quality',
                    '90', os.path.join(here, 'BoxTextured/CesiumLogoFlat.jpg')], check=True)
    g['images'][0] = {'uri': 'CesiumLogoFlat.jpg'}
    write('BoxTextured/BoxTextured-jpeg.gltf', (json.dumps(g, indent=4) + '\n').encode())


def accessor(gltf, binary, index):
    a = gltf['accessors'][index]
    view = gltf['bufferViews'][a['bufferView']]
    fmt = {5123: 'H', 5126: 'f'}[a['componentType']]
    width = {'SCALAR': 1, 'VEC2': 2, 'VEC3': 3}[a['type']]
    size = struct.calcsize(fmt) * width
    stride = view.get('byteStride', size)
    start = view.get('byteOffset', 0) + a.get('byteOffset', 0)
    return [struct.unpack_from('<' + fmt * width, binary, start + i * stride)
            for i in range(a['count'])]


def obj(gltf):
    """The textured box as OBJ, in the glTF's own coordinates with its root node's rotation
    applied (y up in both), v flipped as OBJ counts it from the bottom."""
    binary = data_uri_bytes(gltf['buffers'][0]['uri'])
    primitive = gltf['meshes'][0]['primitives'][0]
    positions = accessor(gltf, binary, primitive['attributes']['POSITION'])
    normals = accessor(gltf, binary, primitive['attributes']['NORMAL'])
    uvs = accessor(gltf, binary, primitive['attributes']['TEXCOORD_0'])
    indices = accessor(gltf, binary, primitive['indices'])
    # The root node turns z-up into y-up: (x, y, z) -> (x, z, -y).
    lines = ['# BoxTextured from the glTF sample models, as OBJ (tests/models/make-variants.py)',
             'mtllib BoxTextured.mtl', 'o Box']
    lines += ['v %g %g %g' % (x, z, -y) for x, y, z in positions]
    lines += ['vt %g %g' % (u, 1 - v) for u, v in uvs]
    lines += ['vn %g %g %g' % (x, z, -y) for x, y, z in normals]
    lines.append('usemtl Textured')
    for i in range(0, len(indices), 3):
        corners = [indices[i + k][0] + 1 for k in range(3)]
        lines.append('f ' + ' '.join('%d/%d/%d' % (c, c, c) for c in corners))
    write('BoxTextured/BoxTextured.obj', ('\n'.join(lines) + '\n').encode())
    write('BoxTextured/BoxTextured.mtl',
          b'newmtl Textured\nKd 1 1 1\nd 1\nmap_Kd CesiumLogoFlat.png\n')


box = json.load(open(os.path.join(here, 'Box/Box.gltf')))
textured = json.load(open(os.path.join(here, 'BoxTextured/BoxTextured.gltf')))
external('Box', 'Box', box)
glb('Box', 'Box', box)
external('BoxTextured', 'BoxTextured', textured)
glb('BoxTextured', 'BoxTextured', textured)
jpeg(textured)
obj(textured)
