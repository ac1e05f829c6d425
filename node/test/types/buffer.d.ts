// The part of Node.js's Buffer type that the declarations and the check use (Node's own type
// definitions are a download this check does without). The brand keeps a plain Uint8Array from
// passing for a Buffer.
declare class Buffer extends Uint8Array {
  private readonly brand: 'Buffer';
  static alloc(size: number): Buffer;
}
