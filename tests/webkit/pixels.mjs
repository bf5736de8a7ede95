// Pixels for the painting checks: PNG files read into RGB arrays, the screen as the X server
// shows it, and the few measures the checks use.
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { inflateSync } from 'node:zlib';

const probe = resolve(dirname(fileURLToPath(import.meta.url)), '..', 'shell', 'probe.py');

// An image: { width, height, rgb } with three bytes per pixel, row after row. Reads the PNG files
// of the screen helper: 8-bit RGB, not interlaced.
export function readPng(buffer) {
  if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let at = 8;
  let width = 0;
  let height = 0;
  const data = [];
  while (at < buffer.length) {
    const length = buffer.readUInt32BE(at);
    const kind = buffer.toString('latin1', at + 4, at + 8);
    const body = buffer.subarray(at + 8, at + 8 + length);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      const [depth, colour, , , interlace] = body.subarray(8, 13);
      if (depth !== 8 || colour !== 2 || interlace !== 0) throw new Error('unsupported PNG form');
    } else if (kind === 'IDAT') {
      data.push(body);
    } else if (kind === 'IEND') {
      break;
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y += 1) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const out = rgb.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? rgb.subarray((y - 1) * stride, y * stride) : Buffer.alloc(stride);
    for (let i = 0; i < stride; i += 1) {
      const left = i >= 3 ? out[i - 3] : 0;
      const above = up[i];
      const corner = i >= 3 ? up[i - 3] : 0;
      let add = 0;
      if (filter === 1) add = left;
      else if (filter === 2) add = above;
      else if (filter === 3) add = (left + above) >> 1;
      else if (filter === 4) {
        const p = left + above - corner;
        const pa = Math.abs(p - left);
        const pb = Math.abs(p - above);
        const pc = Math.abs(p - corner);
        add = pa <= pb && pa <= pc ? left : pb <= pc ? above : corner;
      }
      out[i] = (line[i] + add) & 0xff;
    }
  }
  return { width, height, rgb };
}

// The screen as the X server shows it, the pixels a person sees, through one helper process
// (tests/shell/probe.py grab-lines) that stays connected to the display.
export class Screen {
  constructor() {
    this.helper = spawn('/usr/bin/python3', [probe, 'grab-lines'], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.answers = createInterface({ input: this.helper.stdout })[Symbol.asyncIterator]();
    this.folder = mkdtempSync(join(tmpdir(), 'kovra-grab-'));
    this.count = 0;
  }

  // Writes the rectangle of the screen to `file` as a PNG.
  async save({ x, y, width, height }, file) {
    this.helper.stdin.write(`${x} ${y} ${width} ${height} ${file}\n`);
    const { value, done } = await this.answers.next();
    if (done || value !== 'done') throw new Error('the screen grab failed');
  }

  // The rectangle of the screen in whole pixels.
  async grab(rect) {
    const file = join(this.folder, `grab-${(this.count += 1)}.png`);
    await this.save(rect, file);
    const image = readPng(readFileSync(file));
    rmSync(file);
    return image;
  }

  async close() {
    const ended = new Promise((done) => this.helper.once('exit', done));
    this.helper.stdin.end();
    await ended;
    rmSync(this.folder, { recursive: true, force: true });
  }
}

const distance = (a, i, b, j) =>
  Math.max(Math.abs(a[i] - b[j]), Math.abs(a[i + 1] - b[j + 1]), Math.abs(a[i + 2] - b[j + 2]));

// The most common colour of the image, as [r, g, b].
export function dominant(image) {
  const counts = new Map();
  for (let i = 0; i < image.rgb.length; i += 3) {
    const key = (image.rgb[i] << 16) | (image.rgb[i + 1] << 8) | image.rgb[i + 2];
    counts.set(key, (counts.get(key) || 0) + 1);
  }
  let best = 0;
  let bestCount = -1;
  for (const [key, count] of counts) {
    if (count > bestCount) [best, bestCount] = [key, count];
  }
  return [best >> 16, (best >> 8) & 0xff, best & 0xff];
}

// How many pixels differ from the image's most common colour by more than `threshold` in a
// channel: text drawn on a plain background gives many, an empty rectangle none.
export function inkPixels(image, threshold = 48) {
  const background = Buffer.from(dominant(image));
  let ink = 0;
  for (let i = 0; i < image.rgb.length; i += 3) {
    if (distance(image.rgb, i, background, 0) > threshold) ink += 1;
  }
  return ink;
}
