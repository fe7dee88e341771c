// The "Configuración" screen.
import { Pantalla } from '../components/Pantalla';

export function Configuracion() {
  return <Pantalla titulo="Configuración" />;
}
