// Encodes a PNG with Java ImageIO: EncJava IN.png OUT.jpg QUALITY(0..1) progressive(0|1) optimize(0|1) gray(0|1)
import java.awt.image.BufferedImage;
import java.io.File;
import javax.imageio.IIOImage;
import javax.imageio.ImageIO;
import javax.imageio.ImageWriteParam;
import javax.imageio.ImageWriter;
import javax.imageio.plugins.jpeg.JPEGImageWriteParam;
import javax.imageio.stream.ImageOutputStream;

public class EncJava {
    public static void main(String[] a) throws Exception {
        BufferedImage src = ImageIO.read(new File(a[0]));
        boolean gray = a[5].equals("1");
        // ImageIO writes what the buffer holds, so convert to plain RGB or gray first
        BufferedImage img = new BufferedImage(src.getWidth(), src.getHeight(),
                gray ? BufferedImage.TYPE_BYTE_GRAY : BufferedImage.TYPE_INT_RGB);
        img.getGraphics().drawImage(src, 0, 0, null);
        ImageWriter w = ImageIO.getImageWritersByFormatName("jpeg").next();
        JPEGImageWriteParam p = (JPEGImageWriteParam) w.getDefaultWriteParam();
        if (a[3].equals("1")) {
            p.setProgressiveMode(ImageWriteParam.MODE_DEFAULT);
        } else {
            p.setCompressionMode(ImageWriteParam.MODE_EXPLICIT);
            p.setCompressionQuality(Float.parseFloat(a[2]));
        }
        p.setOptimizeHuffmanTables(a[4].equals("1"));
        File f = new File(a[1]);
        f.delete();
        try (ImageOutputStream os = ImageIO.createImageOutputStream(f)) {
            w.setOutput(os);
            w.write(null, new IIOImage(img, null, null), p);
        }
        w.dispose();
    }
}
