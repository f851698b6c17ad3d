<?php
// Encodes a PNG with PHP gd: php enc_php.php IN.png OUT.jpg QUALITY interlace(0|1)
$im = imagecreatefrompng($argv[1]);
if ($argv[4] === "1") { imageinterlace($im, true); }
if (!imagejpeg($im, $argv[2], intval($argv[3]))) { exit(1); }
