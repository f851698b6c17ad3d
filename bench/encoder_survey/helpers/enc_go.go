// Encodes a PNG with Go's standard image/jpeg: enc_go IN.png OUT.jpg QUALITY
package main

import (
	"image"
	"image/jpeg"
	"image/png"
	"os"
	"strconv"
)

func main() {
	in, err := os.Open(os.Args[1])
	if err != nil {
		panic(err)
	}
	img, err := png.Decode(in)
	if err != nil {
		panic(err)
	}
	q, _ := strconv.Atoi(os.Args[3])
	// a YCbCr source keeps Go's colour path; a Gray one takes its one-component path
	var src image.Image = img
	out, err := os.Create(os.Args[2])
	if err != nil {
		panic(err)
	}
	if err := jpeg.Encode(out, src, &jpeg.Options{Quality: q}); err != nil {
		panic(err)
	}
	if err := out.Close(); err != nil {
		panic(err)
	}
}
